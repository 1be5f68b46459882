// Name texts: attributes, e-mail, simple display names and simple name
// strings with their quoting.
#include "platform/crypt/names.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"
#include "tests/support/test_pki.h"

namespace platform::crypt {
namespace {

using namespace varnock::testing;

Certificate WithSubject(Name subject, std::vector<std::string> emails = {}) {
  CertificateSpec wanted = CertificateSpec().WithSubject(std::move(subject));
  wanted.email_alternative_names = std::move(emails);
  return TestAuthority::CreateRoot(wanted).Certificate().Context();
}

TEST(GetNameString, AttributesByOidTakeTheFirstOfTheirType) {
  const Certificate certificate = WithSubject(Name()
                                                  .Surname("Иванов")
                                                  .GivenName("Иван Иванович")
                                                  .Email("first@example.org")
                                                  .Email("second@example.org")
                                                  .Inn("007700000001")
                                                  .CommonName("Иванов И. И."));
  const struct {
    const char* oid;
    const char* value;
  } rows[] = {
      {szOID_SUR_NAME, "Иванов"},
      {szOID_GIVEN_NAME, "Иван Иванович"},
      {szOID_RSA_emailAddr, "first@example.org"},
      {"1.2.643.3.131.1.1", "007700000001"},
      {szOID_COMMON_NAME, "Иванов И. И."},
      {szOID_ORGANIZATION_NAME, ""},
      {"not an oid", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.oid);
    EXPECT_EQ(GetNameString(certificate, CERT_NAME_ATTR_TYPE, 0, row.oid), row.value);
  }
  // The issuer flag reads the issuer: a root's issuer is its subject.
  EXPECT_EQ(GetNameString(certificate, CERT_NAME_ATTR_TYPE, CERT_NAME_ISSUER_FLAG, szOID_SUR_NAME),
            "Иванов");
}

TEST(GetNameString, LongValuesAreWhole) {
  const std::string organization(600, 'o');
  EXPECT_EQ(GetNameString(WithSubject(Name().Organization(organization)), CERT_NAME_ATTR_TYPE, 0,
                          szOID_ORGANIZATION_NAME),
            organization);
}

TEST(GetNameString, SimpleDisplayName) {
  const struct {
    const char* reason;
    Name subject;
    std::vector<std::string> alternative_emails;
    const char* display;
  } rows[] = {
      {"common name first",
       Name().Organization("Org").CommonName("CN").OrganizationalUnit("OU"),
       {},
       "CN"},
      {"then the unit", Name().Organization("Org").OrganizationalUnit("OU"), {}, "OU"},
      {"then the organization", Name().Country("RU").Organization("Org"), {}, "Org"},
      {"then the e-mail attribute",
       Name().Country("RU").Email("a@example.org"),
       {"b@example.org"},
       "a@example.org"},
      {"then the alternative name",
       Name().Country("RU").Locality("Moscow"),
       {"b@example.org"},
       "b@example.org"},
      {"else the first attribute", Name().Country("RU").Locality("Moscow"), {}, "RU"},
      {"empty name", Name(), {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    EXPECT_EQ(GetNameString(WithSubject(row.subject, row.alternative_emails),
                            CERT_NAME_SIMPLE_DISPLAY_TYPE, 0),
              row.display);
  }
}

TEST(GetNameString, EmailPrefersTheAlternativeName) {
  EXPECT_EQ(GetNameString(WithSubject(Name().Email("a@example.org"), {"b@example.org"}),
                          CERT_NAME_EMAIL_TYPE, 0),
            "b@example.org");
  EXPECT_EQ(GetNameString(WithSubject(Name().Email("a@example.org")), CERT_NAME_EMAIL_TYPE, 0),
            "a@example.org");
  EXPECT_EQ(GetNameString(WithSubject(Name().CommonName("x")), CERT_NAME_EMAIL_TYPE, 0), "");
}

TEST(SimpleNameString, ValuesInEncodedOrderWithQuoting) {
  const struct {
    const char* reason;
    Name name;
    const char* text;
  } rows[] = {
      {"plain values", Name().Country("RU").Organization("ООО Ромашка").CommonName("Иванов"),
       "RU, ООО Ромашка, Иванов"},
      {"multi-valued relative name",
       Name().Organization("Org").Add("2.5.4.3", "A").Add("2.5.4.4", "B", true), "Org, A + B"},
      {"comma", Name().Organization("Рога, копыта"), "\"Рога, копыта\""},
      {"inner quotes doubled", Name().Organization("ООО \"Ромашка\""), "\"ООО \"\"Ромашка\"\"\""},
      {"plus", Name().CommonName("a+b"), "\"a+b\""},
      {"equals", Name().CommonName("a=b"), "\"a=b\""},
      {"less and greater", Name().CommonName("<a>"), "\"<a>\""},
      {"hash", Name().CommonName("#1"), "\"#1\""},
      {"semicolon", Name().CommonName("a;b"), "\"a;b\""},
      {"new line", Name().CommonName("a\nb"), "\"a\nb\""},
      {"leading blank", Name().CommonName(" a"), "\" a\""},
      {"trailing blank", Name().CommonName("a "), "\"a \""},
      {"inner blanks stay plain", Name().CommonName("a  b"), "a  b"},
      {"empty value", Name().CommonName(""), "\"\""},
      {"empty name", Name(), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    const Certificate certificate = WithSubject(row.name);
    EXPECT_EQ(SimpleNameString(certificate.SubjectName()), row.text);
  }
}

TEST(SimpleNameString, NotANameIsBadTag) {
  SetLastError(0);
  EXPECT_EQ(SimpleNameString(Bytes{0x04, 0x00}), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

}  // namespace
}  // namespace platform::crypt
