// Name texts of certificates and encoded names, over OpenSSL's X509_NAME.
#include "platform/crypt/names.h"

#include <openssl/err.h>

#include <initializer_list>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

std::string FirstAttribute(const X509_NAME* name, const char* oid) {
  Asn1ObjectPtr object(internal::ObjectFromDottedOid(oid));
  if (!object) return {};
  const int index = X509_NAME_get_index_by_OBJ(name, object.get(), -1);
  if (index < 0) return {};
  return internal::Utf8Value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::string FirstRfc822Name(X509* x509, bool issuer) {
  GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(
      x509, issuer ? NID_issuer_alt_name : NID_subject_alt_name, nullptr, nullptr)));
  if (!names) return {};
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type == GEN_EMAIL) return internal::Utf8Value(name->d.rfc822Name);
  }
  return {};
}

std::string SimpleDisplayName(X509* x509, const X509_NAME* name, bool issuer) {
  for (const char* oid : {szOID_COMMON_NAME, szOID_ORGANIZATIONAL_UNIT_NAME,
                          szOID_ORGANIZATION_NAME, szOID_RSA_emailAddr}) {
    std::string value = FirstAttribute(name, oid);
    if (!value.empty()) return value;
  }
  std::string email = FirstRfc822Name(x509, issuer);
  if (!email.empty()) return email;
  if (X509_NAME_entry_count(name) == 0) return {};
  return internal::Utf8Value(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, 0)));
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
  X509* x509 = internal::NativeCertificate(certificate);
  const bool issuer = (flags & CERT_NAME_ISSUER_FLAG) != 0;
  const X509_NAME* name = issuer ? X509_get_issuer_name(x509) : X509_get_subject_name(x509);
  switch (type) {
    case CERT_NAME_ATTR_TYPE:
      return FirstAttribute(name, std::string(attribute_oid).c_str());
    case CERT_NAME_EMAIL_TYPE: {
      std::string email = FirstRfc822Name(x509, issuer);
      return email.empty() ? FirstAttribute(name, szOID_RSA_emailAddr) : email;
    }
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
      return SimpleDisplayName(x509, name, issuer);
    default:
      return {};
  }
}

std::string SimpleNameString(std::span<const std::uint8_t> encoded_name) {
  const unsigned char* cursor = encoded_name.data();
  X509NamePtr name(d2i_X509_NAME(nullptr, &cursor, static_cast<long>(encoded_name.size())));
  if (!name || cursor != encoded_name.data() + encoded_name.size()) {
    ERR_clear_error();
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return {};
  }
  std::string text;
  int previous_set = -1;
  for (int i = 0; i < X509_NAME_entry_count(name.get()); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name.get(), i);
    const int set = X509_NAME_ENTRY_set(entry);
    if (i > 0) text += set == previous_set ? " + " : ", ";
    previous_set = set;
    AppendQuoted(text, internal::Utf8Value(X509_NAME_ENTRY_get_data(entry)));
  }
  return text;
}

}  // namespace platform::crypt
