// The seventeen description fields on certificates built for them.
#include "certs/cert_description.h"

#include <gtest/gtest.h>

#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/key_usage.h"
#include "tests/support/test_pki.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using platform::crypt::Certificate;

const TestAuthority& Issuer() {
  static const TestAuthority issuer = TestAuthority::CreateRoot(CertificateSpec().WithSubject(
      Name().Country("RU").Organization("Удостоверяющий центр").CommonName("УЦ Тест")));
  return issuer;
}

Certificate Issue(const CertificateSpec& wanted) {
  return Issuer().Issue(wanted).Context();
}

TEST(CertDescription, AllSeventeenFieldsInOrder) {
  const Certificate certificate =
      Issue(CertificateSpec()
                .WithSubject(Name()
                                 .Country("RU")
                                 .Organization("ООО \"Ромашка\"")
                                 .Title("Директор")
                                 .Surname("Иванов")
                                 .GivenName("Иван Иванович")
                                 .Inn("007700000001")
                                 .Ogrn("1027700000001")
                                 .Snils("12345678901")
                                 .Email("ivanov@example.org")
                                 .Email("second@example.org")
                                 .CommonName("Иванов И. И."))
                .WithSerial({0x9F, 0x01})
                .WithValidity(FromUtc(2019, 12, 31, 21, 30), FromUtc(2031, 3, 5, 20, 59, 59))
                .WithKeyUsage({"digitalSignature"})
                .WithExtendedKeyUsage({"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}));
  const std::string uid = platform::crypt::internal::HexUpper(
      *certificate.Property(platform::crypt::CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID));
  EXPECT_EQ(CertDescription(certificate),
            "cn\tИванов Иван Иванович\r\n"
            "commonName\tИванов И. И.\r\n"
            "surName\tИванов\r\n"
            "givenName\tИван Иванович\r\n"
            "org\tООО \"Ромашка\"\r\n"
            "title\tДиректор\r\n"
            "subject\tRU, \"ООО \"\"Ромашка\"\"\", Директор, Иванов, Иван Иванович, 007700000001, "
            "1027700000001, 12345678901, ivanov@example.org, second@example.org, Иванов И. И.\r\n"
            "issuer\tRU, Удостоверяющий центр, УЦ Тест\r\n"
            "serial\t009F01\r\n"
            "uid\t" +
                uid +
                "\r\n"
                "notBefore\t2019-12-31\r\n"
                "notAfter\t2031-3-5\r\n"
                "enhUsage\t1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4\r\n"
                "inn\t007700000001\r\n"
                "ogrn\t1027700000001\r\n"
                "snils\t12345678901\r\n"
                "email\tivanov@example.org");
  EXPECT_EQ(uid.size(), 32u);
  EXPECT_EQ(CertField(certificate, "unknown"), "");
  EXPECT_EQ(CertField(certificate, "CN"), "");
}

TEST(ShortName, SurnameAndGivenNameElseCommonName) {
  const struct {
    const char* reason;
    Name subject;
    const char* cn;
  } rows[] = {
      {"both parts", Name().Surname("S").GivenName("G H").CommonName("CN"), "S G H"},
      {"no given name", Name().Surname("S").CommonName("CN"), "CN"},
      {"no surname", Name().GivenName("G").CommonName("CN"), "CN"},
      {"no common name either", Name().Surname("S").Organization("Org"), "Org"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Certificate certificate = Issue(CertificateSpec().WithSubject(row.subject));
    EXPECT_EQ(ShortName(certificate), row.cn);
    EXPECT_EQ(CertField(certificate, "cn"), row.cn);
  }
}

TEST(CertField, SerialKeepsItsLeadingZeroAndIsUpperCase) {
  EXPECT_EQ(CertField(Issue(CertificateSpec().WithSerial({0xAB, 0xCD})), "serial"), "00ABCD");
  EXPECT_EQ(CertField(Issue(CertificateSpec().WithSerial({0x7F, 0x01})), "serial"), "7F01");
}

TEST(CertField, LongValuesAreCutTo511Characters) {
  const std::string latin(600, 'o');
  std::string cyrillic;
  for (int i = 0; i < 600; ++i) cyrillic += "ж";
  const Certificate certificate =
      Issue(CertificateSpec().WithSubject(Name().Organization(latin).CommonName(cyrillic)));
  EXPECT_EQ(CertField(certificate, "org"), latin.substr(0, 511));
  EXPECT_EQ(CertField(certificate, "subject"), latin.substr(0, 511));
  std::string cut;
  for (int i = 0; i < 511; ++i) cut += "ж";
  EXPECT_EQ(CertField(certificate, "commonName"), cut);
}

TEST(CertField, WithoutUsagesOrAttributesValuesAreEmpty) {
  const Certificate certificate = Issue(CertificateSpec().WithSubject(Name().CommonName("Only")));
  for (const char* key :
       {"surName", "givenName", "org", "title", "enhUsage", "inn", "ogrn", "snils", "email"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(CertField(certificate, key), "");
  }
  // The e-mail of the alternative name is not the subject's e-mail attribute.
  EXPECT_EQ(CertField(Issue(CertificateSpec().WithEmailAlternativeName("a@example.org")), "email"),
            "");
}

TEST(CertField, DatesAreUtcDaysWithoutLeadingZeros) {
  const Certificate certificate = Issue(CertificateSpec().WithValidity(
      FromUtc(2021, 3, 5, 0, 0, 0), FromUtc(2022, 10, 9, 23, 59, 59)));
  EXPECT_EQ(CertField(certificate, "notBefore"), "2021-3-5");
  EXPECT_EQ(CertField(certificate, "notAfter"), "2022-10-9");
}

TEST(CertField, UsagesOfTheExtensionAndThePropertyMerged) {
  Certificate certificate = Issue(CertificateSpec().WithExtendedKeyUsage(
      {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4", "1.2.643.2.2.34.6"}));
  certificate.SetProperty(
      platform::crypt::CERT_ENHKEY_USAGE_PROP_ID,
      *platform::crypt::EncodeEnhancedKeyUsage({"1.2.643.2.2.34.6", "1.3.6.1.5.5.7.3.2"}));
  EXPECT_EQ(CertField(certificate, "enhUsage"), "1.3.6.1.5.5.7.3.2,1.2.643.2.2.34.6");
}

}  // namespace
}  // namespace varnock
