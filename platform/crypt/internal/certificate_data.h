// The inside of a certificate context, for the cryptography services' own
// use: the decoded certificate (shared by every context of the same
// encoding) and the context's own properties.
#pragma once

#include <mutex>

#include "platform/crypt/certificate.h"
#include "platform/crypt/internal/name_attributes.h"
#include "platform/crypt/internal/property_set.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {

// The fields come from the encoding itself; OpenSSL's decoding of the whole
// certificate (its public key above all) is made when first asked for, and
// the extensions' when first asked for, each at most once.
struct DecodedCertificate {
  Bytes der;
  Bytes serial_little_endian;
  std::span<const std::uint8_t> issuer;  // views into `der`
  std::span<const std::uint8_t> subject;
  std::span<const std::uint8_t> public_key_info;
  std::span<const std::uint8_t> public_key_parameters;
  std::span<const std::uint8_t> extensions;  // the Extensions SEQUENCE; empty when absent
  std::string public_key_algorithm;
  FileTime not_before = 0;
  FileTime not_after = 0;

  mutable std::once_flag x509_once;
  mutable X509Ptr x509;
  mutable std::once_flag extensions_once;
  mutable X509ExtensionsPtr decoded_extensions;
  mutable std::once_flag names_once;  // CertificateNameAttributes
  mutable std::optional<NameAttributes> subject_attributes;
  mutable std::optional<NameAttributes> issuer_attributes;
};

struct CertificateData {
  std::shared_ptr<const DecodedCertificate> decoded;
  PropertySet properties;
  // A private key held in memory for this context (a PFX imported without
  // keeping its key), set before the context is shared; never written out.
  mutable std::shared_ptr<EVP_PKEY> memory_key;
};

// A context for a certificate read back from a store file the platform
// wrote, whose encoding decoded when it was added: its fields are read from
// the encoding, and OpenSSL decodes it only when NativeCertificate first
// asks. Throws CryptError (CRYPT_E_ASN1_BADTAG) when the fields cannot be
// found.
Certificate CertificateDecodedOnUse(std::span<const std::uint8_t> der);

// OpenSSL's decoding of the certificate, owned by its context. Throws
// CryptError (CRYPT_E_ASN1_BADTAG) for a certificate read from a store file
// that OpenSSL cannot decode (a file changed by hand).
X509* NativeCertificate(const Certificate& certificate);

// The certificate's extensions as OpenSSL decodes them; null when it has
// none (or they do not decode), as X509V3_get_d2i expects.
const STACK_OF(X509_EXTENSION) * CertificateExtensions(const Certificate& certificate);

// True when the certificate's subject and issuer are the same name (what
// IsSelfIssued says of its context).
bool IsSelfIssued(X509* certificate);

}  // namespace platform::crypt::internal
