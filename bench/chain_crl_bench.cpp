// Times the chain engine's check of a GOST chain with revocation, against
// the issuing authority's CRL of 100,000 entries and against an empty one,
// in one process (as a signer preparing one file after another would):
//   chain_crl_bench [checks]
// Prints the mean time of a check with each CRL and their ratio (at most 2
// is the goal), and the time of the first check with the long CRL, which
// parses it.
#include <openssl/x509.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_pki.h"
#include "platform/crypt/chain_engine.h"
#include "tests/support/temporary_profile.h"

namespace {

using namespace varnock::testing;
namespace crypt = platform::crypt;
using Clock = std::chrono::steady_clock;

constexpr long kEntries = 100000;
constexpr std::time_t kDay = 86400;

// The mean seconds of `checks` chain checks with revocation after one that
// is timed alone (`first`).
double MeanCheck(const crypt::Certificate& signer, int checks, double& first) {
  crypt::ChainRequest request;
  request.flags = crypt::CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  const auto check = [&] {
    const auto engine = crypt::ChainEngine::Create({});
    const auto chain = engine->GetChain(signer, request);
    if (!chain || chain->trust_status.error_status != crypt::CERT_TRUST_NO_ERROR) {
      std::fprintf(stderr, "the chain check failed\n");
      std::exit(1);
    }
  };
  auto start = Clock::now();
  check();
  first = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  for (int i = 0; i < checks; ++i) check();
  return std::chrono::duration<double>(Clock::now() - start).count() / checks;
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::atoi(argv[1]) : 50;
  const std::time_t now = std::time(nullptr);
  const auto [root, authority] = varnock::bench::MakeBenchAuthorities();
  const TestCertificate signer = authority.Issue(CertificateSpec());
  const Bytes long_crl = varnock::bench::LongCrl(authority, kEntries);

  double times[2] = {};
  double firsts[2] = {};
  for (const int with_long_crl : {0, 1}) {
    TemporaryProfile profile;
    profile.Install(root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
    profile.Install(authority.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
    profile.InstallCrl(root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);
    profile.InstallCrl(
        with_long_crl ? long_crl : authority.IssueCrl({}, now - kDay, now + 30 * kDay),
        Location::kCurrentUser);
    times[with_long_crl] = MeanCheck(signer.Context(), checks, firsts[with_long_crl]);
  }
  std::printf("CRL of %ld entries (%zu octets)\n", kEntries, long_crl.size());
  std::printf("check, empty CRL:       %8.3f ms\n", times[0] * 1e3);
  std::printf("check, long CRL:        %8.3f ms\n", times[1] * 1e3);
  std::printf("first check, long CRL:  %8.3f ms (parses it)\n", firsts[1] * 1e3);
  std::printf("ratio long/empty:       %8.2f (goal: at most 2)\n", times[1] / times[0]);
  return 0;
}
