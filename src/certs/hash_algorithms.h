// The algorithm table: the digest that goes with a certificate's public key
// algorithm, and the resolution of a digest OID through the platform's OID
// information.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace varnock {

// A digest algorithm: the platform's algorithm identifier (0: none) and the
// digest OID ("" when there is none).
struct THashAlg {
  std::uint32_t AlgId = 0;
  std::string Oid;

  friend bool operator==(const THashAlg&, const THashAlg&) = default;
};

// The digest of a public key algorithm OID, matched as exact text against
// the GOST R 34.10-2001 signature identifier and the GOST R 34.10-2012 key
// and signature identifiers; {0, ""} for any other.
THashAlg HashAlgForKeyOid(std::string_view AKeyOid);

// HashAlgForKeyOid of the certificate's SubjectPublicKeyInfo algorithm.
THashAlg HashAlgForCert(const platform::crypt::Certificate& ACert);

// The digest OID looked up in the platform's hash OID information; {0, ""}
// when the platform does not know it.
THashAlg ResolveHashOid(std::string_view ADigestOid);

}  // namespace varnock
