// OCSP (RFC 6960) for the chain engine's revocation step: the responders a
// certificate's authority information access names, asked as the URL
// retrieval policy allows (http, and https unless plain http), by POST of a
// request for the certificate's SHA-1 certificate ID with a nonce.
//
// A response counts only when it is successful, signed by the issuer's key
// or by a certificate the issuer issued for OCSP signing (id-kp-OCSPSigning,
// valid at the checking time), names this certificate, is current at the
// checking time within a skew of 5 minutes either way (thisUpdate not after
// it, nextUpdate not before it; without nextUpdate, thisUpdate within the
// skew), and, when it carries a nonce, carries ours. "unknown" and anything
// else is no answer. A good answer with a nextUpdate is cached in the
// profile (ocsp_cache.h) and spares the requests while it still counts.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <functional>

#include "platform/crypt/chain_engine.h"

namespace platform::crypt::internal {

enum class OcspAnswer {
  kNotAsked,  // no responder the policy reaches
  kNone,      // no answer that counts
  kGood,
  kRevoked,
};

// What the responders of `certificate`, issued by `issuer`, say of it at
// `time`; the cache first. Responders are asked in order until one answers
// good or revoked; each request gets `time_left()` milliseconds, and none
// is sent once it gives 0.
OcspAnswer AskOcspResponders(X509* certificate, X509* issuer, std::time_t time,
                             const UrlRetrievalPolicy& policy,
                             const std::function<unsigned long()>& time_left);

}  // namespace platform::crypt::internal
