// The uid from the certificate's computed property.
#include "host/certificate_uid.h"

namespace varnock::host {

std::string CertificateUid(const platform::crypt::Certificate& certificate) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uid;
  if (const auto digest =
          certificate.Property(platform::crypt::CERT_ISSUER_SERIAL_NUMBER_MD5_HASH_PROP_ID)) {
    for (const std::uint8_t octet : *digest) {
      uid += kDigits[octet >> 4];
      uid += kDigits[octet & 0x0F];
    }
  }
  return uid;
}

}  // namespace varnock::host
