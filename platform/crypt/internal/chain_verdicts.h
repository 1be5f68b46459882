// The platform's reading of OpenSSL's verification errors: the one table
// from an X509_V_ERR_* code to the trust status bits of the certificate's
// chain element, or to the result of its revocation check.
#pragma once

#include <openssl/x509.h>

#include "platform/base/windows_types.h"

namespace platform::crypt::internal {

struct ChainVerdict {
  DWORD status = 0;      // CERT_TRUST_* error bits of a problem with the certificate itself
  HRESULT revocation{};  // for a verdict on its revocation: CRYPT_E_*; else S_OK
};

// The verdict of OpenSSL's `error` about `certificate`; `during_crl_check`
// when OpenSSL raised it while judging one of the certificate's CRLs, which
// makes any problem a revocation status that cannot be known. An error the
// table does not know is CERT_TRUST_IS_NOT_VALID_FOR_USAGE, never sound.
ChainVerdict VerdictOf(int error, X509* certificate, bool during_crl_check);

// The trust status bits of a revocation result: CRYPT_E_REVOKED revoked,
// any other failure unknown and offline.
DWORD RevocationStatusBits(HRESULT result);

}  // namespace platform::crypt::internal
