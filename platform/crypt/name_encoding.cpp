// The X.500 text parser behind EncodeX500Name, building the name with
// OpenSSL.
#include "platform/crypt/name_encoding.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/base/ascii.h"
#include "platform/crypt/certificate_request.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

enum class ValueType { kPrintable, kIa5, kCountry };

struct NameKey {
  std::string_view key;
  const char* oid;
  ValueType type;
};

constexpr std::array kKeys{
    NameKey{"CN", "2.5.4.3", ValueType::kPrintable},
    NameKey{"SN", "2.5.4.4", ValueType::kPrintable},
    NameKey{"SERIALNUMBER", "2.5.4.5", ValueType::kPrintable},
    NameKey{"C", "2.5.4.6", ValueType::kCountry},
    NameKey{"L", "2.5.4.7", ValueType::kPrintable},
    NameKey{"S", "2.5.4.8", ValueType::kPrintable},
    NameKey{"ST", "2.5.4.8", ValueType::kPrintable},
    NameKey{"STREET", "2.5.4.9", ValueType::kPrintable},
    NameKey{"O", "2.5.4.10", ValueType::kPrintable},
    NameKey{"OU", "2.5.4.11", ValueType::kPrintable},
    NameKey{"T", "2.5.4.12", ValueType::kPrintable},
    NameKey{"Title", "2.5.4.12", ValueType::kPrintable},
    NameKey{"Description", "2.5.4.13", ValueType::kPrintable},
    NameKey{"PostalCode", "2.5.4.17", ValueType::kPrintable},
    NameKey{"POBox", "2.5.4.18", ValueType::kPrintable},
    NameKey{"Phone", "2.5.4.20", ValueType::kPrintable},
    NameKey{"G", "2.5.4.42", ValueType::kPrintable},
    NameKey{"GivenName", "2.5.4.42", ValueType::kPrintable},
    NameKey{"I", "2.5.4.43", ValueType::kPrintable},
    NameKey{"Initials", "2.5.4.43", ValueType::kPrintable},
    NameKey{"dnQualifier", "2.5.4.46", ValueType::kPrintable},
    NameKey{"E", "1.2.840.113549.1.9.1", ValueType::kIa5},
    NameKey{"Email", "1.2.840.113549.1.9.1", ValueType::kIa5},
    NameKey{"DC", "0.9.2342.19200300.100.1.25", ValueType::kIa5},
    NameKey{"UnstructuredName", "1.2.840.113549.1.9.2", ValueType::kIa5},
};

[[noreturn]] void Invalid() {
  throw CryptError(CRYPT_E_INVALID_X500_STRING);
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && base::IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && base::IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsPrintable(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
  });
}

bool IsAscii(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The attribute type of a key: a known keyword or a dotted OID.
struct AttributeType {
  Asn1ObjectPtr object;
  ValueType type = ValueType::kPrintable;
};

AttributeType TypeOfKey(std::string_view key) {
  for (const NameKey& known : kKeys) {
    if (base::AsciiEqualIgnoringCase(known.key, key)) {
      return {Asn1ObjectPtr(Checked(OBJ_txt2obj(known.oid, 1), "OBJ_txt2obj")), known.type};
    }
  }
  if (key.size() > 4 && base::AsciiStartsWithIgnoringCase(key, "OID.")) {
    key.remove_prefix(4);
  }
  Asn1ObjectPtr object(IsObjectIdentifier(key) ? internal::ObjectFromDottedOid(std::string(key))
                                               : nullptr);
  ERR_clear_error();
  if (!object) Invalid();
  return {std::move(object), ValueType::kPrintable};
}

int StringTypeOf(const AttributeType& attribute, std::string_view value) {
  switch (attribute.type) {
    case ValueType::kCountry:
      if (value.size() != 2 || !IsPrintable(value)) Invalid();
      return V_ASN1_PRINTABLESTRING;
    case ValueType::kIa5:
      if (!IsAscii(value)) Invalid();
      return V_ASN1_IA5STRING;
    case ValueType::kPrintable:
      break;
  }
  return IsPrintable(value) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
}

// Reads the texts of the relative names one attribute at a time.
class X500Text {
 public:
  explicit X500Text(std::string_view text) : m_text(text) {}

  bool AtEnd() {
    SkipBlanks();
    return m_at == m_text.size();
  }
  std::string_view Key() {
    const std::size_t equals = m_text.find('=', m_at);
    if (equals == std::string_view::npos) Invalid();
    const std::string_view key = Trimmed(m_text.substr(m_at, equals - m_at));
    if (key.empty() || key.find_first_of(",;+\"") != std::string_view::npos) Invalid();
    m_at = equals + 1;
    return key;
  }
  std::string Value() {
    SkipBlanks();
    if (m_at < m_text.size() && m_text[m_at] == '"') return QuotedValue();
    const std::size_t end = std::min(m_text.find_first_of(",;+", m_at), m_text.size());
    const std::string_view value = Trimmed(m_text.substr(m_at, end - m_at));
    if (value.find('"') != std::string_view::npos) Invalid();
    m_at = end;
    return std::string(value);
  }
  // The delimiter after a value: "," or ";" (a new relative name), "+" (the
  // same one) or the end.
  char Delimiter() {
    SkipBlanks();
    if (m_at == m_text.size()) return '\0';
    const char delimiter = m_text[m_at++];
    if (delimiter != ',' && delimiter != ';' && delimiter != '+') Invalid();
    if (AtEnd()) Invalid();
    return delimiter;
  }

 private:
  void SkipBlanks() {
    while (m_at < m_text.size() && base::IsAsciiSpace(m_text[m_at])) ++m_at;
  }
  std::string QuotedValue() {
    std::string value;
    for (++m_at;; ++m_at) {
      if (m_at == m_text.size()) Invalid();
      if (m_text[m_at] == '"') {
        if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
          value += '"';
          ++m_at;
          continue;
        }
        ++m_at;
        return value;
      }
      value += m_text[m_at];
    }
  }

  std::string_view m_text;
  std::size_t m_at = 0;
};

}  // namespace

std::optional<Bytes> EncodeX500Name(std::string_view text) {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    X509NamePtr name(Checked(X509_NAME_new(), "X509_NAME_new"));
    X500Text reader(text);
    bool same_rdn = false;
    while (!reader.AtEnd()) {
      const AttributeType attribute = TypeOfKey(reader.Key());
      const std::string value = reader.Value();
      CheckedOne(X509_NAME_add_entry_by_OBJ(name.get(), attribute.object.get(),
                                            StringTypeOf(attribute, value),
                                            reinterpret_cast<const unsigned char*>(value.data()),
                                            static_cast<int>(value.size()), -1, same_rdn ? -1 : 0),
                 "X509_NAME_add_entry_by_OBJ", CRYPT_E_INVALID_X500_STRING);
      same_rdn = reader.Delimiter() == '+';
    }
    unsigned char* der = nullptr;
    const int length = i2d_X509_NAME(name.get(), &der);
    if (length < 0) ThrowOpenSslFailure("i2d_X509_NAME", NTE_FAIL);
    const OpenSslBufferPtr owned(der);
    return Bytes(der, der + length);
  });
}

}  // namespace platform::crypt
