// The CRLs of a certificate's CRL distribution points, for the chain
// engine's CRL lookup: for each point the URL retrieval policy fetches, the
// profile's cached CRL while it is current at the checking time and its
// signature verifies, else the one fetched from the point, when it is of the
// certificate's issuer or of a CRL issuer the point names. Only a fetched
// CRL whose signature verifies with a key of its issuer is cached: a forged
// answer must not stop later fetches. Other points are passed over.
// Where no current CRL is in hand, the certificate's OCSP responders
// (ocsp_revocation.h) are asked first; their answer that counts decides
// and no point is fetched.
#pragma once

#include <openssl/x509.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/crypt/chain_engine.h"
#include "platform/crypt/crl.h"

namespace platform::crypt::internal {

// The certificates whose keys may have signed a CRL issued under the name,
// for the certificate looked up.
using CrlSigners = std::function<std::vector<X509*>(const X509_NAME* name)>;

class DistributionPointCrls {
 public:
  // Each fetch gets the policy's time for a point, and ends by `deadline`
  // when one is given; past it nothing is fetched.
  DistributionPointCrls(std::time_t time, const UrlRetrievalPolicy& policy,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

  // The CRLs found for `certificate`, cached or fetched; looked for once
  // per certificate. A CRL counts as signed when it verifies with one of
  // `signers`.
  const std::vector<Crl>& For(X509* certificate, const CrlSigners& signers);

  // True when `certificate` has distribution points the policy fetches or
  // responders it asks, and none of them gave a current CRL of an issuer it
  // names or an answer that counts.
  bool FailedFor(const X509* certificate) const { return m_failed.contains(certificate); }

  // S_OK or CRYPT_E_REVOKED when a responder answered for `certificate`.
  std::optional<HRESULT> AnsweredFor(const X509* certificate) const {
    const auto answered = m_answered.find(certificate);
    if (answered == m_answered.end()) return std::nullopt;
    return answered->second;
  }

 private:
  // The time left for a fetch now, in milliseconds; 0 when none is left.
  unsigned long FetchTimeoutMs() const;

  std::time_t m_time;
  UrlRetrievalPolicy m_policy;
  unsigned long m_timeout_ms;
  std::optional<std::chrono::steady_clock::time_point> m_deadline;
  std::set<const X509*> m_failed;
  std::map<const X509*, std::vector<Crl>> m_found;
  std::map<const X509*, HRESULT> m_answered;
};

}  // namespace platform::crypt::internal
