#include "bench/bench_pki.h"

#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/crypt/openssl_handles.h"

namespace varnock::bench {

namespace crypt = platform::crypt;
using testing::Bytes;
using testing::TestAuthority;

constexpr std::time_t kDay = 86400;

BenchAuthorities MakeBenchAuthorities() {
  using testing::CertificateSpec;
  using testing::Name;
  const std::time_t now = std::time(nullptr);
  TestAuthority root = TestAuthority::CreateRoot(CertificateSpec()
                                                     .WithSubject(Name().CommonName("Bench Root"))
                                                     .WithValidity(now - kDay, now + 3650 * kDay));
  TestAuthority authority =
      root.IssueAuthority(CertificateSpec()
                              .WithSubject(Name().CommonName("Bench CA").Organization("Bench"))
                              .WithValidity(now - kDay, now + 1000 * kDay));
  return {std::move(root), std::move(authority)};
}

Bytes LongCrl(const TestAuthority& authority, long entries) {
  const crypt::X509CrlPtr crl(X509_CRL_new());
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(authority.Certificate().Native()));
  const std::time_t now = std::time(nullptr);
  const crypt::Asn1TimePtr last(ASN1_TIME_set(nullptr, now - kDay));
  const crypt::Asn1TimePtr next(ASN1_TIME_set(nullptr, now + 30 * kDay));
  X509_CRL_set1_lastUpdate(crl.get(), last.get());
  X509_CRL_set1_nextUpdate(crl.get(), next.get());
  for (long i = 0; i < entries; ++i) {
    X509_REVOKED* entry = X509_REVOKED_new();
    const crypt::Asn1IntegerPtr serial(ASN1_INTEGER_new());
    ASN1_INTEGER_set_int64(serial.get(), 0x7000000000000000LL + i);
    X509_REVOKED_set_serialNumber(entry, serial.get());
    X509_REVOKED_set_revocationDate(entry, last.get());
    X509_CRL_add0_revoked(crl.get(), entry);
  }
  X509_CRL_sort(crl.get());
  if (X509_CRL_sign(crl.get(), authority.Certificate().Key()->Native(), nullptr) <= 0) {
    std::fprintf(stderr, "X509_CRL_sign failed\n");
    std::exit(1);
  }
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  Bytes octets(der, der + length);
  OPENSSL_free(der);
  return octets;
}

}  // namespace varnock::bench
