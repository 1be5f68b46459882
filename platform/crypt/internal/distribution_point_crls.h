// The CRLs of a certificate's CRL distribution points, for the chain
// engine's CRL lookup: for each http or https point the profile's cached
// CRL while it is current at the checking time, else the one fetched from
// the point (and cached when it is of the certificate's issuer or of a CRL
// issuer the point names). Other schemes are not fetched.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "platform/crypt/crl.h"

namespace platform::crypt::internal {

class DistributionPointCrls {
 public:
  DistributionPointCrls(std::time_t time, unsigned long timeout_ms)
      : m_time(time), m_timeout_ms(timeout_ms) {}

  // The CRLs found for `certificate`, cached or fetched; looked for once
  // per certificate.
  const std::vector<Crl>& For(X509* certificate);

  // True when `certificate` has http or https distribution points and none
  // of them gave a current CRL of an issuer it names.
  bool FailedFor(const X509* certificate) const { return m_failed.contains(certificate); }

 private:
  std::time_t m_time;
  unsigned long m_timeout_ms;
  std::set<const X509*> m_failed;
  std::map<const X509*, std::vector<Crl>> m_found;
};

}  // namespace platform::crypt::internal
