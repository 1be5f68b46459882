// Name texts: attributes, e-mail, simple display names and simple name
// strings with their quoting.
#include "platform/crypt/names.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include "platform/base/error_codes.h"
#include "platform/crypt/openssl_handles.h"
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

// The simple name string of a name whose values need no quotes, from
// OpenSSL's own decoding of it: "" when it does not decode.
std::string AsOpenSslDecodesIt(const Bytes& encoded) {
  const unsigned char* cursor = encoded.data();
  const X509NamePtr name(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(encoded.size())));
  ERR_clear_error();
  if (!name || cursor != encoded.data() + encoded.size()) return {};
  std::string text;
  for (int i = 0; i < X509_NAME_entry_count(name.get()); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
    if (i > 0) {
      const X509_NAME_ENTRY* previous = X509_NAME_get_entry(name.get(), i - 1);
      text += X509_NAME_ENTRY_set(entry) == X509_NAME_ENTRY_set(previous) ? " + " : ", ";
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return "(no text)";
    text.append(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
  }
  return text;
}

// A Name of relative names, each of (value tag, value octets) attributes of
// the common name type.
Bytes EncodedName(const std::vector<std::vector<std::pair<std::uint8_t, std::string>>>& names) {
  const auto element = [](std::uint8_t tag, const Bytes& content) {
    Bytes out{tag, static_cast<std::uint8_t>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
  };
  Bytes sequence;
  for (const auto& relative : names) {
    Bytes set;
    for (const auto& [tag, value] : relative) {
      Bytes attribute = element(0x06, {0x55, 0x04, 0x03});
      const Bytes encoded = element(tag, Bytes(value.begin(), value.end()));
      attribute.insert(attribute.end(), encoded.begin(), encoded.end());
      const Bytes member = element(0x30, attribute);
      set.insert(set.end(), member.begin(), member.end());
    }
    const Bytes encoded = element(0x31, set);
    sequence.insert(sequence.end(), encoded.begin(), encoded.end());
  }
  return element(0x30, sequence);
}

// Names of the usual kinds are read without OpenSSL's decoder; whatever
// they hold, the text must be what OpenSSL makes of them, and a name it
// refuses is refused.
TEST(SimpleNameString, EveryKindOfValueReadsAsOpenSslDecodesIt) {
  const struct {
    const char* kind;
    Bytes name;
    const char* text;
  } rows[] = {
      {"UTF8String", EncodedName({{{0x0C, "Иванов"}}}), "Иванов"},
      {"PrintableString, IA5String, NumericString",
       EncodedName({{{0x13, "Ivanov"}}, {{0x16, "a@b"}, {0x12, "12 34"}}}), "Ivanov, a@b + 12 34"},
      {"TeletexString beyond ASCII", EncodedName({{{0x14, "caf\xE9"}}}), "café"},
      {"BMPString", EncodedName({{{0x1E, std::string("\x04\x10\x04\x11", 4)}}}), "АБ"},
      {"BMPString of a surrogate pair", EncodedName({{{0x1E, std::string("\xD8\x3D\xDE\x00", 4)}}}),
       ""},
      {"BMPString of odd length", EncodedName({{{0x1E, std::string("\x04\x10\x04", 3)}}}), ""},
      {"UniversalString", EncodedName({{{0x1C, std::string("\0\0\x04\x10", 4)}}}), "А"},
      {"VisibleString", EncodedName({{{0x1A, "visible"}}}), ""},
      {"OCTET STRING", EncodedName({{{0x04, "octets"}}}), ""},
      {"UTF8String of an overlong form", EncodedName({{{0x0C, "\xC0\x80"}}}), ""},
      {"UTF8String of a surrogate", EncodedName({{{0x0C, "\xED\xA0\x80"}}}), ""},
      {"UTF8String cut short", EncodedName({{{0x0C, "\xD0"}}}), ""},
      {"a constructed UTF8String", EncodedName({{{0x2C, std::string("\x0C\x01x", 3)}}}), "x"},
      {"an empty relative name", EncodedName({{{0x0C, "a"}}, {}}), "a"},
      {"an attribute of three fields",
       Bytes{0x30, 0x0E, 0x31, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'a',
             0x05, 0x00},
       ""},
      {"an OID with a padding octet",
       Bytes{0x30, 0x0C, 0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x80, 0x04, 0x03, 0x0C, 0x01, 'a'},
       ""},
      {"an indefinite length",
       Bytes{0x30, 0x80, 0x31, 0x0A, 0x30, 0x08, 0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x01, 'a',
             0x00, 0x00},
       "a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    // The table's texts are OpenSSL's; they only show what each case is.
    ASSERT_EQ(AsOpenSslDecodesIt(row.name), row.text);
    SetLastError(0);
    EXPECT_EQ(SimpleNameString(row.name), row.text);
    if (std::string_view(row.text).empty()) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    }
  }
}

TEST(SimpleNameString, NotANameIsBadTag) {
  SetLastError(0);
  EXPECT_EQ(SimpleNameString(Bytes{0x04, 0x00}), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

}  // namespace
}  // namespace platform::crypt
