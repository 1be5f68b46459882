// Name texts of certificates and encoded names.
#include "platform/crypt/names.h"

#include <openssl/err.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/base/utf.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/der_reader.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

// One attribute of a name: the content octets of its type's OID, its value
// and the index of the relative name that holds it.
struct NameAttribute {
  std::span<const std::uint8_t> oid;
  int value_type = 0;  // V_ASN1_UTF8STRING, ...
  std::span<const std::uint8_t> value;
  int set = 0;
  bool value_is_utf8 = false;  // the value octets are its text as they are

  // The value as UTF-8, as OpenSSL converts it (internal::Utf8Value).
  std::string Text() const {
    if (value_is_utf8) return std::string(value.begin(), value.end());
    asn1_string_st string{static_cast<int>(value.size()), value_type,
                          const_cast<unsigned char*>(value.data()), 0};
    return internal::Utf8Value(&string);
  }
};

// True for content octets that OpenSSL takes as an OID (c2i_ASN1_OBJECT):
// not empty, ending a sub-identifier, none starting with a padding octet.
bool IsOidContent(std::span<const std::uint8_t> content) {
  if (content.empty() || (content.back() & 0x80) != 0) return false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == 0x80 && (i == 0 || (content[i - 1] & 0x80) == 0)) return false;
  }
  return true;
}

// The attribute's value when it is of a kind OpenSSL decodes and converts
// without fail: a primitive UTF8String of well-formed UTF-8 (OpenSSL's
// conversion leaves it as it is), a one-octet string
// type or a BMPString without surrogates. None for anything else.
std::optional<NameAttribute> PlainValue(const internal::DerElement& value) {
  NameAttribute attribute;
  attribute.value = value.content;
  attribute.value_type = value.tag;
  switch (value.tag) {
    case V_ASN1_UTF8STRING:
      if (!base::IsWellFormedUtf8(std::string_view(
              reinterpret_cast<const char*>(value.content.data()), value.content.size()))) {
        return std::nullopt;
      }
      attribute.value_is_utf8 = true;
      return attribute;
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
      attribute.value_is_utf8 =
          std::ranges::all_of(value.content, [](std::uint8_t octet) { return octet < 0x80; });
      return attribute;
    case V_ASN1_BMPSTRING:
      if (value.content.size() % 2 != 0) return std::nullopt;
      for (std::size_t i = 0; i < value.content.size(); i += 2) {
        if (value.content[i] >= 0xD8 && value.content[i] <= 0xDF) return std::nullopt;
      }
      return attribute;
    default:
      return std::nullopt;
  }
}

// The attributes of an encoded name in encoded order. Names of the usual
// kinds are read straight from the encoding (OpenSSL's decoding of a name
// also computes its canonical form, which costs more than everything here);
// any other goes through d2i_X509_NAME, so that what OpenSSL refuses is
// refused here too.
class NameAttributes {
 public:
  // None when the octets are not a name.
  static std::optional<NameAttributes> Of(std::span<const std::uint8_t> encoded) {
    NameAttributes attributes;
    if (attributes.ReadPlain(encoded)) return attributes;
    attributes.m_attributes.clear();
    const unsigned char* cursor = encoded.data();
    attributes.m_decoded.reset(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(encoded.size())));
    if (!attributes.m_decoded || cursor != encoded.data() + encoded.size()) {
      ERR_clear_error();
      return std::nullopt;
    }
    const X509_NAME* name = attributes.m_decoded.get();
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
      const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
      const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
      const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
      NameAttribute attribute;
      attribute.oid = {OBJ_get0_data(object), OBJ_length(object)};
      attribute.value_type = ASN1_STRING_type(value);
      attribute.value = {ASN1_STRING_get0_data(value),
                         static_cast<std::size_t>(ASN1_STRING_length(value))};
      attribute.set = X509_NAME_ENTRY_set(entry);
      attributes.m_attributes.push_back(attribute);
    }
    return attributes;
  }

  const std::vector<NameAttribute>& All() const { return m_attributes; }

  // The first attribute of the type; none when there is none.
  const NameAttribute* First(std::string_view oid) const {
    const auto wanted = internal::OidContent(oid);
    if (!wanted) return nullptr;
    for (const NameAttribute& attribute : m_attributes) {
      if (std::ranges::equal(attribute.oid, *wanted)) return &attribute;
    }
    return nullptr;
  }

 private:
  NameAttributes() = default;

  // Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value }, each value
  // one PlainValue takes; false for anything else.
  bool ReadPlain(std::span<const std::uint8_t> encoded) {
    internal::DerReader outer(encoded);
    const auto name = outer.Next(internal::kTagSequence);
    if (!name || !outer.AtEnd()) return false;
    internal::DerReader relative_names(name->content);
    for (int set = 0; !relative_names.AtEnd(); ++set) {
      const auto relative_name = relative_names.Next(internal::kTagSet);
      if (!relative_name || relative_name->content.empty()) return false;
      internal::DerReader members(relative_name->content);
      while (!members.AtEnd()) {
        const auto member = members.Next(internal::kTagSequence);
        if (!member) return false;
        internal::DerReader fields(member->content);
        const auto type = fields.Next(internal::kTagOid);
        const auto value = fields.Next();
        if (!type || !value || !fields.AtEnd() || !IsOidContent(type->content)) return false;
        auto attribute = PlainValue(*value);
        if (!attribute) return false;
        attribute->oid = type->content;
        attribute->set = set;
        m_attributes.push_back(*attribute);
      }
    }
    return true;
  }

  X509NamePtr m_decoded;  // when OpenSSL decoded the name
  std::vector<NameAttribute> m_attributes;
};

std::string FirstAttribute(const NameAttributes& name, std::string_view oid) {
  const NameAttribute* attribute = name.First(oid);
  return attribute ? attribute->Text() : std::string();
}

std::string FirstRfc822Name(const Certificate& certificate, bool issuer) {
  GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
      X509V3_get_d2i(internal::CertificateExtensions(certificate),
                     issuer ? NID_issuer_alt_name : NID_subject_alt_name, nullptr, nullptr)));
  ERR_clear_error();
  if (!names) return {};
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_EMAIL) return internal::Utf8Value(name->d.rfc822Name);
  }
  return {};
}

std::string SimpleDisplayName(const Certificate& certificate, const NameAttributes& name,
                              bool issuer) {
  for (const char* oid : {szOID_COMMON_NAME, szOID_ORGANIZATIONAL_UNIT_NAME,
                          szOID_ORGANIZATION_NAME, szOID_RSA_emailAddr}) {
    std::string value = FirstAttribute(name, oid);
    if (!value.empty()) return value;
  }
  std::string email = FirstRfc822Name(certificate, issuer);
  if (!email.empty()) return email;
  if (name.All().empty()) return {};
  return name.All().front().Text();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty() || IsBlank(value.front()) || IsBlank(value.back())) return true;
  return value.find_first_of(",+=\"<>#;\r\n") != std::string_view::npos;
}

void AppendQuoted(std::string& text, std::string_view value) {
  if (!NeedsQuotes(value)) {
    text += value;
    return;
  }
  text += '"';
  for (const char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

}  // namespace

std::string GetNameString(const Certificate& certificate, DWORD type, DWORD flags,
                          std::string_view attribute_oid) {
  const bool issuer = (flags & CERT_NAME_ISSUER_FLAG) != 0;
  // The certificate decoded, so its names do.
  const auto name =
      NameAttributes::Of(issuer ? certificate.IssuerName() : certificate.SubjectName());
  if (!name) return {};
  switch (type) {
    case CERT_NAME_ATTR_TYPE:
      return FirstAttribute(*name, attribute_oid);
    case CERT_NAME_EMAIL_TYPE: {
      std::string email = FirstRfc822Name(certificate, issuer);
      return email.empty() ? FirstAttribute(*name, szOID_RSA_emailAddr) : email;
    }
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
      return SimpleDisplayName(certificate, *name, issuer);
    default:
      return {};
  }
}

std::string SimpleNameString(std::span<const std::uint8_t> encoded_name) {
  const auto name = NameAttributes::Of(encoded_name);
  if (!name) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return {};
  }
  std::string text;
  int previous_set = -1;
  for (const NameAttribute& attribute : name->All()) {
    if (previous_set != -1) text += attribute.set == previous_set ? " + " : ", ";
    previous_set = attribute.set;
    AppendQuoted(text, attribute.Text());
  }
  return text;
}

}  // namespace platform::crypt
