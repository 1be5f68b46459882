// Certificates found by issuer and serial number.
#include "platform/crypt/subject_certificate.h"

#include <algorithm>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {

// Returns the first certificate in the store's order whose issuer and serial number both match
// octet for octet. The issuer must therefore be passed in the same encoding as the certificate's.
// The last error is set only when none matches.
std::optional<Certificate> GetSubjectCertificateFromStore(const CertStore& store,
                                                          std::span<const std::uint8_t> issuer,
                                                          std::span<const std::uint8_t> serial) {
  for (const Certificate& certificate : store.Certificates()) {
    if (std::ranges::equal(certificate.IssuerName(), issuer) &&
        std::ranges::equal(certificate.SerialNumber(), serial)) {
      return certificate;
    }
  }
  SetLastError(static_cast<DWORD>(CRYPT_E_NOT_FOUND));
  return std::nullopt;
}

}  // namespace platform::crypt
