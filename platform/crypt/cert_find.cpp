// Certificate lookup by key identifier, encoding and signer identifier.
#include "platform/crypt/cert_find.h"

#include <algorithm>

#include "platform/base/error_codes.h"
#include "platform/crypt/subject_certificate.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

template <typename Match>
std::optional<Certificate> FindFirst(const CertStore& store, Match match) {
  for (const Certificate& candidate : store.Certificates()) {
    if (match(candidate)) return candidate;
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return std::nullopt;
}

}  // namespace

std::optional<Certificate> FindCertificateByKeyIdentifier(
    const CertStore& store, std::span<const std::uint8_t> key_identifier) {
  return FindFirst(store, [&](const Certificate& candidate) {
    const auto identifier = candidate.Property(CERT_KEY_IDENTIFIER_PROP_ID);
    return identifier && std::ranges::equal(*identifier, key_identifier);
  });
}

std::optional<Certificate> FindExistingCertificate(const CertStore& store,
                                                   const Certificate& certificate) {
  return FindFirst(
      store, [&](const Certificate& candidate) { return candidate.HasSameEncoding(certificate); });
}

std::optional<Certificate> FindSignerCertificate(const CertStore& store, const SignerInfo& signer) {
  if (!signer.key_identifier.empty()) {
    return FindCertificateByKeyIdentifier(store, signer.key_identifier);
  }
  return GetSubjectCertificateFromStore(store, signer.issuer, signer.serial_number);
}

}  // namespace platform::crypt
