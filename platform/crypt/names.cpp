// Name texts of certificates and encoded names.
#include "platform/crypt/names.h"

#include <openssl/err.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/name_attributes.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

std::string FirstAttribute(const internal::NameAttributes& name, std::string_view oid) {
  const internal::NameAttribute* attribute = name.First(oid);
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

std::string SimpleDisplayName(const Certificate& certificate, const internal::NameAttributes& name,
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

bool NeedsQuotes(std::string_view value) {
  if (value.empty() || base::IsAsciiSpace(value.front()) || base::IsAsciiSpace(value.back())) {
    return true;
  }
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
  const internal::NameAttributes* name = internal::CertificateNameAttributes(certificate, issuer);
  if (name == nullptr) return {};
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
  const auto name = internal::NameAttributes::Of(encoded_name);
  if (!name) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return {};
  }
  std::string text;
  int previous_set = -1;
  for (const internal::NameAttribute& attribute : name->All()) {
    if (previous_set != -1) text += attribute.set == previous_set ? " + " : ", ";
    previous_set = attribute.set;
    AppendQuoted(text, attribute.Text());
  }
  return text;
}

}  // namespace platform::crypt
