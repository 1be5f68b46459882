// CRL decode and the revocation lookup over a hostile CRL in the call's
// store, for a certificate of an issuer made once per run.
#include "fuzz/fuzz_support.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/crl.h"
#include "platform/crypt/revocation.h"

namespace pc = platform::crypt;
using namespace varnock::testing;

namespace {

struct Pair {
  TestAuthority issuer;
  TestCertificate subject;
};

const Pair& Certificates() {
  static const Pair pair = [] {
    varnock::fuzz::Profile();
    TestAuthority root = TestAuthority::CreateRoot(
        CertificateSpec().WithSubject(Name().CommonName("Fuzz Root")).WithValidity(0, 4102444800));
    TestCertificate subject = root.Issue(CertificateSpec()
                                             .WithSubject(Name().CommonName("Fuzz Subject"))
                                             .WithSerial({0x01, 0x02})
                                             .WithValidity(0, 4102444800));
    return Pair{std::move(root), std::move(subject)};
  }();
  return pair;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Pair& pair = Certificates();
  const auto crl = pc::Crl::FromDer({data, size});
  if (!crl) return 0;
  crl->IssuerName();
  crl->ThisUpdate();
  pc::RevocationSources sources;
  sources.stores.push_back(pc::CertStore::OpenMemory());
  sources.stores.back().AddCrl(*crl, pc::CERT_STORE_ADD_ALWAYS);
  sources.time = pc::FileTimeFromUnix(1700000000);
  pc::CheckRevocation(pair.subject.Context(), pair.issuer.Certificate().Context(), sources);
  return 0;
}
