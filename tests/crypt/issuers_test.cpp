// Issuers: name comparison, the signature check by the issuer's key and the
// issuer search in a store, with and without that check.
#include "platform/crypt/issuers.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

TEST(Issuers, NamesOfOneCertificateAndItsIssuerCompare) {
  const TestAuthority root =
      TestAuthority::CreateRoot(CertificateSpec().WithSubject(Name().CommonName("Issuer Root")));
  const Certificate self = root.Certificate().Context();
  const Certificate leaf =
      root.Issue(CertificateSpec().WithSubject(Name().CommonName("Issuer Leaf"))).Context();
  EXPECT_TRUE(CompareCertificateName(self.SubjectName(), self.IssuerName()));
  EXPECT_TRUE(CompareCertificateName(leaf.IssuerName(), self.SubjectName()));
  EXPECT_FALSE(CompareCertificateName(leaf.SubjectName(), leaf.IssuerName()));
  EXPECT_TRUE(IsSelfIssued(self));
  EXPECT_FALSE(IsSelfIssued(leaf));
}

TEST(Issuers, SearchChecksTheSignatureWhenAsked) {
  for (const KeyType type : {KeyType::kGost2012_256, KeyType::kGost2012_512, KeyType::kRsa}) {
    const auto wanted = [type](const char* name) {
      return CertificateSpec().WithKey(type).WithSubject(Name().CommonName(name));
    };
    const TestAuthority issuer = TestAuthority::CreateRoot(wanted("Same Name"));
    const TestAuthority impostor = TestAuthority::CreateRoot(wanted("Same Name"));
    const Certificate subject = issuer.Issue(wanted("Subject")).Context();
    EXPECT_TRUE(VerifyCertificateSignature(subject, issuer.Certificate().Context()));
    EXPECT_FALSE(VerifyCertificateSignature(subject, impostor.Certificate().Context()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_SIGNATURE));

    CertStore store = CertStore::OpenMemory();
    ASSERT_TRUE(store.AddCertificate(subject, CERT_STORE_ADD_NEW));
    ASSERT_TRUE(store.AddCertificate(impostor.Certificate().Context(), CERT_STORE_ADD_NEW));
    ASSERT_TRUE(store.AddCertificate(issuer.Certificate().Context(), CERT_STORE_ADD_NEW));
    const auto by_name = FindIssuerInStore(store, subject, false);
    ASSERT_TRUE(by_name);
    EXPECT_TRUE(by_name->HasSameEncoding(impostor.Certificate().Context()));
    const auto verified = FindIssuerInStore(store, subject, true);
    ASSERT_TRUE(verified);
    EXPECT_TRUE(verified->HasSameEncoding(issuer.Certificate().Context()));

    CertStore impostors = CertStore::OpenMemory();
    ASSERT_TRUE(impostors.AddCertificate(impostor.Certificate().Context(), CERT_STORE_ADD_NEW));
    EXPECT_FALSE(FindIssuerInStore(impostors, subject, true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    EXPECT_FALSE(FindIssuerInStore(CertStore::OpenMemory(), subject, false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  }
}

}  // namespace
}  // namespace platform::crypt
