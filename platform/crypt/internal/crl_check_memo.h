// Remembers, per process, the CRLs whose check by OpenSSL passed cleanly, so
// that a long CRL's signature is not verified again on every chain check.
#pragma once

#include <openssl/x509_vfy.h>

namespace platform::crypt::internal {

// Installs on the contexts of `store` a CRL check that answers a CRL already passed for
// the same certificate, issuer and flags by checking only its times, and
// otherwise defers to OpenSSL's own check.
void UseCrlCheckMemo(X509_STORE* store);

}  // namespace platform::crypt::internal
