// The inside of a certificate context, for the cryptography services' own
// use: the decoded certificate (shared by every context of the same
// encoding) and the context's own properties.
#pragma once

#include "platform/crypt/certificate.h"
#include "platform/crypt/internal/property_set.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

struct DecodedCertificate {
  Bytes der;
  X509Ptr x509;
  Bytes serial_little_endian;
  std::span<const std::uint8_t> issuer;  // views into `der`
  std::span<const std::uint8_t> subject;
  std::span<const std::uint8_t> public_key_info;
  std::span<const std::uint8_t> public_key_parameters;
  std::string public_key_algorithm;
  FileTime not_before = 0;
  FileTime not_after = 0;
};

struct CertificateData {
  std::shared_ptr<const DecodedCertificate> decoded;
  PropertySet properties;
  // A private key held in memory for this context (a PFX imported without
  // keeping its key), set before the context is shared; never written out.
  mutable std::shared_ptr<EVP_PKEY> memory_key;
};

// The decoded certificate, owned by its context.
inline X509* NativeCertificate(const Certificate& certificate) {
  return DataOf(certificate).decoded->x509.get();
}

// True when the certificate's subject and issuer names are the same octets
// (what IsSelfIssued says of its context).
bool IsSelfIssued(X509* certificate);

}  // namespace platform::crypt::internal
