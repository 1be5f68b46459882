// Key usages of certificates over OpenSSL's extension decoders.
#include "platform/crypt/key_usage.h"

#include <openssl/err.h>

#include <algorithm>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/openssl_text.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

std::vector<std::string> UsageOids(const EXTENDED_KEY_USAGE* usages) {
  std::vector<std::string> oids;
  oids.reserve(static_cast<std::size_t>(sk_ASN1_OBJECT_num(usages)));
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
    oids.push_back(internal::DottedOid(sk_ASN1_OBJECT_value(usages, i)));
  }
  return oids;
}

// The extension's usages into `oids`; false when absent. Throws when it does
// not decode.
bool ExtensionUsages(const Certificate& certificate, std::vector<std::string>& oids) {
  int critical = -1;
  ExtendedKeyUsagePtr usages(static_cast<EXTENDED_KEY_USAGE*>(X509V3_get_d2i(
      internal::CertificateExtensions(certificate), NID_ext_key_usage, &critical, nullptr)));
  if (!usages) {
    ERR_clear_error();
    if (critical == -1) return false;
    throw CryptError(CRYPT_E_ASN1_BADTAG);
  }
  oids = UsageOids(usages.get());
  return true;
}

// The property's usages into `oids`; false when absent. Throws when it does
// not decode.
bool PropertyUsages(const Certificate& certificate, std::vector<std::string>& oids) {
  const DWORD saved_error = GetLastError();
  const auto value = certificate.Property(CERT_ENHKEY_USAGE_PROP_ID);
  SetLastError(saved_error);
  if (!value) return false;
  const unsigned char* cursor = value->data();
  ExtendedKeyUsagePtr usages(
      d2i_EXTENDED_KEY_USAGE(nullptr, &cursor, static_cast<long>(value->size())));
  if (!usages || cursor != value->data() + value->size()) {
    ERR_clear_error();
    throw CryptError(CRYPT_E_ASN1_BADTAG);
  }
  oids = UsageOids(usages.get());
  return true;
}

// The usages under `flags`, setting the last error as the platform does.
std::vector<std::string> MergedUsages(const Certificate& certificate, DWORD flags) {
  std::vector<std::string> extension;
  std::vector<std::string> property;
  const bool has_extension =
      !(flags & CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG) && ExtensionUsages(certificate, extension);
  const bool has_property =
      !(flags & CERT_FIND_EXT_ONLY_ENHKEY_USAGE_FLAG) && PropertyUsages(certificate, property);
  if (!has_extension && !has_property) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
    return {};
  }
  SetLastError(ERROR_SUCCESS);
  if (!has_extension) return property;
  if (!has_property) return extension;
  std::vector<std::string> common;
  for (const auto& oid : extension) {
    if (std::ranges::find(property, oid) != property.end()) common.push_back(oid);
  }
  return common;
}

}  // namespace

std::optional<std::vector<std::string>> GetEnhancedKeyUsage(const Certificate& certificate,
                                                            DWORD flags) {
  using Usages = std::optional<std::vector<std::string>>;
  return ReportingFailures(Usages(), [&] { return Usages(MergedUsages(certificate, flags)); });
}

std::optional<Bytes> EncodeEnhancedKeyUsage(const std::vector<std::string>& usage_oids) {
  return ReportingFailures(std::optional<Bytes>(), [&]() -> std::optional<Bytes> {
    ExtendedKeyUsagePtr usages(Checked(sk_ASN1_OBJECT_new_null(), "sk_ASN1_OBJECT_new_null"));
    for (const auto& oid : usage_oids) {
      Asn1ObjectPtr object(internal::ObjectFromDottedOid(oid));
      if (!object) {
        ERR_clear_error();
        throw CryptError(E_INVALIDARG);
      }
      if (sk_ASN1_OBJECT_push(usages.get(), object.get()) <= 0) {
        ThrowOpenSslFailure("sk_ASN1_OBJECT_push", NTE_FAIL);
      }
      static_cast<void>(object.release());  // the stack owns it now
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_EXTENDED_KEY_USAGE(usages.get(), &encoded);
    if (length < 0) ThrowOpenSslFailure("i2d_EXTENDED_KEY_USAGE", NTE_FAIL);
    OpenSslBufferPtr owner(encoded);
    return Bytes(encoded, encoded + length);
  });
}

std::optional<Bytes> GetIntendedKeyUsage(const Certificate& certificate) {
  int critical = -1;
  Asn1BitStringPtr bits(static_cast<ASN1_BIT_STRING*>(X509V3_get_d2i(
      internal::CertificateExtensions(certificate), NID_key_usage, &critical, nullptr)));
  if (!bits) {
    ERR_clear_error();
    SetLastError(critical == -1 ? ERROR_SUCCESS : static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return std::nullopt;
  }
  const auto* octets = ASN1_STRING_get0_data(bits.get());
  const auto length = static_cast<std::size_t>(ASN1_STRING_length(bits.get()));
  Bytes usage(std::max<std::size_t>(length, 1), 0);
  std::copy_n(octets, length, usage.begin());
  return usage;
}

}  // namespace platform::crypt
