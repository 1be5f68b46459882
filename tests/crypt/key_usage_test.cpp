// Enhanced key usage of extension and property, and the key usage bits.
#include "platform/crypt/key_usage.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;
using Oids = std::vector<std::string>;

constexpr const char* kClientAuth = "1.3.6.1.5.5.7.3.2";
constexpr const char* kEmailProtection = "1.3.6.1.5.5.7.3.4";
constexpr const char* kCodeSigning = "1.3.6.1.5.5.7.3.3";

Certificate WithUsages(Oids extension, std::optional<Oids> property) {
  Certificate certificate =
      TestAuthority::CreateRoot(CertificateSpec().WithExtendedKeyUsage(std::move(extension)))
          .Certificate()
          .Context();
  if (property) {
    certificate.SetProperty(CERT_ENHKEY_USAGE_PROP_ID, *EncodeEnhancedKeyUsage(*property));
  }
  return certificate;
}

TEST(GetEnhancedKeyUsage, MergesExtensionAndProperty) {
  const struct {
    const char* reason;
    Oids extension;
    std::optional<Oids> property;
    DWORD flags;
    Oids usages;
    DWORD last_error;
  } rows[] = {
      {"extension in its order",
       {kEmailProtection, kClientAuth},
       std::nullopt,
       0,
       {kEmailProtection, kClientAuth},
       0},
      {"property alone", {}, Oids{kCodeSigning}, 0, {kCodeSigning}, 0},
      {"both: the common usages",
       {kClientAuth, kEmailProtection},
       Oids{kEmailProtection, kCodeSigning},
       0,
       {kEmailProtection},
       0},
      {"both, nothing common", {kClientAuth}, Oids{kCodeSigning}, 0, {}, 0},
      {"neither: every use", {}, std::nullopt, 0, {}, static_cast<DWORD>(CRYPT_E_NOT_FOUND)},
      {"extension only",
       {kClientAuth},
       Oids{kCodeSigning},
       CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG,
       {kClientAuth},
       0},
      {"property only",
       {kClientAuth},
       Oids{kCodeSigning},
       CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG,
       {kCodeSigning},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    SetLastError(12345);
    const auto usages = GetEnhancedKeyUsage(WithUsages(row.extension, row.property), row.flags);
    ASSERT_TRUE(usages);
    EXPECT_EQ(*usages, row.usages);
    EXPECT_EQ(GetLastError(), row.last_error);
  }
}

TEST(GetEnhancedKeyUsage, PropertyThatDoesNotDecodeFails) {
  Certificate certificate = WithUsages({kClientAuth}, std::nullopt);
  certificate.SetProperty(CERT_ENHKEY_USAGE_PROP_ID, Bytes{0x30, 0x05, 0x06});
  EXPECT_FALSE(GetEnhancedKeyUsage(certificate, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

TEST(EncodeEnhancedKeyUsage, RejectsWhatIsNoOid) {
  EXPECT_FALSE(EncodeEnhancedKeyUsage({"client auth"}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

TEST(GetIntendedKeyUsage, FirstOctetOfTheBits) {
  const struct {
    std::vector<std::string> usages;
    BYTE first_octet;
  } rows[] = {
      {{"digitalSignature"}, CERT_DIGITAL_SIGNATURE_KEY_USAGE},
      {{"digitalSignature", "nonRepudiation", "keyEncipherment"}, 0xE0},
      {{"keyEncipherment", "keyAgreement"},
       CERT_KEY_ENCIPHERMENT_KEY_USAGE | CERT_KEY_AGREEMENT_KEY_USAGE},
      {{"keyCertSign", "cRLSign"}, CERT_KEY_CERT_SIGN_KEY_USAGE | CERT_CRL_SIGN_KEY_USAGE},
  };
  for (const auto& row : rows) {
    const auto root = TestAuthority::CreateRoot(CertificateSpec().WithKeyUsage(row.usages));
    const auto bits = GetIntendedKeyUsage(root.Certificate().Context());
    ASSERT_TRUE(bits);
    EXPECT_EQ((*bits)[0], row.first_octet);
  }
}

TEST(GetIntendedKeyUsage, NoneWithoutTheExtension) {
  const auto issuer = TestAuthority::CreateRoot(CertificateSpec());
  SetLastError(12345);
  EXPECT_FALSE(GetIntendedKeyUsage(issuer.Issue(CertificateSpec()).Context()));
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
}  // namespace platform::crypt
