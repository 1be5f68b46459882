// Names from X.500 texts: the forms a subject is written in, the string
// types chosen, and the texts that are no names.
#include "platform/crypt/name_encoding.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/crypt/openssl_handles.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

// The name as RFC 2253 text (last relative name first), each value after
// its string type's number, e.g. "2.5.4.3=19:Test".
std::string Described(const Bytes& der) {
  const unsigned char* cursor = der.data();
  const X509NamePtr name(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(der.size())));
  if (!name) return "(no name)";
  std::string text;
  for (int i = X509_NAME_entry_count(name.get()) - 1; i >= 0; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
    const bool joined =
        i + 1 < X509_NAME_entry_count(name.get()) &&
        X509_NAME_ENTRY_set(X509_NAME_get_entry(name.get(), i + 1)) == X509_NAME_ENTRY_set(entry);
    if (!text.empty()) text += joined ? "+" : ",";
    char oid[64];
    OBJ_obj2txt(oid, sizeof oid, X509_NAME_ENTRY_get_object(entry), 1);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
    text += std::string(oid) + "=" + std::to_string(ASN1_STRING_type(value)) + ":" +
            std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        static_cast<std::size_t>(ASN1_STRING_length(value)));
  }
  return text;
}

TEST(EncodeX500Name, WrittenFormsGiveTheirNames) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"CN=Test", "2.5.4.3=19:Test"},                                      // printable
      {"  cn = Test ; o=Org ", "2.5.4.10=19:Org,2.5.4.3=19:Test"},         // blanks, case, ";"
      {"CN=Иванов", "2.5.4.3=12:Иванов"},                                  // UTF8String
      {"CN=\"a, b\"\"c\"\"\"", "2.5.4.3=12:a, b\"c\""},                    // quotes keep delimiters
      {"CN=a+OU=b,C=RU", "2.5.4.6=19:RU,2.5.4.11=19:b+2.5.4.3=19:a"},      // multi-valued
      {"E=user@example.org", "1.2.840.113549.1.9.1=22:user@example.org"},  // IA5String
      {"OID.1.2.643.3.131.1.1=7700000000", "1.2.643.3.131.1.1=19:7700000000"},
      {"2.5.4.12=Boss", "2.5.4.12=19:Boss"},
      {"", ""},  // the empty name
  };
  for (const auto& written : cases) {
    const auto der = EncodeX500Name(written.text);
    ASSERT_TRUE(der) << written.text;
    EXPECT_EQ(Described(*der), written.name) << written.text;
  }
}

TEST(EncodeX500Name, TextsThatAreNoNamesAreRefused) {
  for (const char* text : {
           "CN",              // no "="
           "=a",              // no key
           "XX=a",            // unknown key
           "CN=a,",           // nothing after a delimiter
           "CN=a,,O=b",       // an empty relative name
           "CN=\"a",          // unterminated quotes
           "CN=\"a\"b",       // text after quotes
           "CN=a\"b",         // a quote inside a plain value
           "C=R",             // a country has two letters
           "E=пользователь",  // IA5 only
           "OID.1..2=a",      // no object identifier
           "1=a",             // one arc
       }) {
    SetLastError(0);
    EXPECT_FALSE(EncodeX500Name(text)) << text;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_INVALID_X500_STRING)) << text;
  }
}

}  // namespace
}  // namespace platform::crypt
