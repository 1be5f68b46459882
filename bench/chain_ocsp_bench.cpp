// Times the chain engine's check of a GOST chain whose end certificate's
// revocation is answered from the profile's caches: for one signer by the
// CRL its distribution point gave (a short one), for another by the good
// OCSP response its responder gave, both fetched from loopback before the
// timing starts. Rounds of each alternate, so both see the same load:
//   chain_ocsp_bench [rounds] [checks per round]
// Prints the median of each round's mean check and of the rounds' ratios
// (at most 1 is the goal: a cached response costs no more than a cached
// CRL), and the requests the servers saw (one each: the timed checks ask
// nothing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_pki.h"
#include "platform/crypt/chain_engine.h"
#include "tests/support/crl_server.h"
#include "tests/support/ocsp_server.h"
#include "tests/support/temporary_profile.h"

namespace {

using namespace varnock::testing;
namespace crypt = platform::crypt;
using Clock = std::chrono::steady_clock;

constexpr std::time_t kDay = 86400;

// The mean seconds of `checks` chain checks with revocation.
double MeanCheck(const crypt::Certificate& signer, int checks) {
  crypt::ChainRequest request;
  request.flags = crypt::CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  const auto start = Clock::now();
  for (int i = 0; i < checks; ++i) {
    const auto engine = crypt::ChainEngine::Create({});
    const auto chain = engine->GetChain(signer, request);
    if (!chain || chain->trust_status.error_status != crypt::CERT_TRUST_NO_ERROR) {
      std::fprintf(stderr, "the chain check failed\n");
      std::exit(1);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / checks;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  const int checks = argc > 2 ? std::atoi(argv[2]) : 20;
  const std::time_t now = std::time(nullptr);
  const auto [root, authority] = varnock::bench::MakeBenchAuthorities();
  TemporaryProfile profile;
  profile.Install(root.Certificate(), Location::kCurrentUser, "ROOT", KeyBinding::kNone);
  profile.Install(authority.Certificate(), Location::kCurrentUser, "CA", KeyBinding::kNone);
  profile.InstallCrl(root.IssueCrl({}, now - kDay, now + 30 * kDay), Location::kCurrentUser);

  CrlServer point;
  point.Serve(authority.IssueCrl({}, now - kDay, now + 30 * kDay));
  const crypt::Certificate by_crl =
      authority.Issue(CertificateSpec().WithCrlDistributionPoint(point.Url())).Context();
  OcspServer responder(profile);
  responder.AnswerFor(authority);
  const TestCertificate answered =
      authority.Issue(CertificateSpec().WithOcspResponder(responder.Url()));
  responder.Approve(answered);
  const crypt::Certificate by_ocsp = answered.Context();
  // The first checks fill the caches.
  MeanCheck(by_crl, 1);
  MeanCheck(by_ocsp, 1);

  std::vector<double> crl_times;
  std::vector<double> ocsp_times;
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    crl_times.push_back(MeanCheck(by_crl, checks));
    ocsp_times.push_back(MeanCheck(by_ocsp, checks));
    ratios.push_back(ocsp_times.back() / crl_times.back());
  }
  std::printf("check, cached CRL:            %8.3f ms (%d fetch in all)\n", Median(crl_times) * 1e3,
              point.Requests());
  std::printf("check, cached OCSP response:  %8.3f ms (%d request in all)\n",
              Median(ocsp_times) * 1e3, responder.Requests());
  std::printf("ratio OCSP/CRL, median:       %8.2f (goal: at most 1)\n", Median(ratios));
  return 0;
}
