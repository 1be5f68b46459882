// Reading the attributes of encoded names.
#include "platform/crypt/internal/name_attributes.h"

#include <openssl/err.h>

#include <algorithm>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/crypt/der_reader.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/openssl_text.h"

namespace platform::crypt::internal {

std::string NameAttribute::Text() const {
  if (value_is_utf8) return std::string(value.begin(), value.end());
  asn1_string_st string{static_cast<int>(value.size()), value_type,
                        const_cast<unsigned char*>(value.data()), 0};
  return Utf8Value(&string);
}

namespace {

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
// conversion leaves it as it is), a one-octet string type or a BMPString
// without surrogates. None for anything else.
std::optional<NameAttribute> PlainValue(const DerElement& value) {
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

}  // namespace

std::optional<NameAttributes> NameAttributes::Of(std::span<const std::uint8_t> encoded) {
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

const NameAttribute* NameAttributes::First(std::string_view oid) const {
  const auto wanted = OidContent(oid);
  if (!wanted) return nullptr;
  for (const NameAttribute& attribute : m_attributes) {
    if (std::ranges::equal(attribute.oid, *wanted)) return &attribute;
  }
  return nullptr;
}

// Name ::= SEQUENCE OF SET OF SEQUENCE { type OID, value }, each value
// one PlainValue takes; false for anything else.
bool NameAttributes::ReadPlain(std::span<const std::uint8_t> encoded) {
  DerReader outer(encoded);
  const auto name = outer.Next(kTagSequence);
  if (!name || !outer.AtEnd()) return false;
  DerReader relative_names(name->content);
  for (int set = 0; !relative_names.AtEnd(); ++set) {
    const auto relative_name = relative_names.Next(kTagSet);
    if (!relative_name || relative_name->content.empty()) return false;
    DerReader members(relative_name->content);
    while (!members.AtEnd()) {
      const auto member = members.Next(kTagSequence);
      if (!member) return false;
      DerReader fields(member->content);
      const auto type = fields.Next(kTagOid);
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

const NameAttributes* CertificateNameAttributes(const Certificate& certificate, bool issuer) {
  const DecodedCertificate& decoded = *DataOf(certificate).decoded;
  std::call_once(decoded.names_once, [&] {
    decoded.subject_attributes = NameAttributes::Of(decoded.subject);
    decoded.issuer_attributes = NameAttributes::Of(decoded.issuer);
  });
  const auto& attributes = issuer ? decoded.issuer_attributes : decoded.subject_attributes;
  return attributes ? &*attributes : nullptr;
}

}  // namespace platform::crypt::internal
