// Distribution points: their URLs and CRL issuers, the cache, the fetch;
// before a fetch, the OCSP responders.
#include "platform/crypt/internal/distribution_point_crls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error_codes.h"
#include "platform/crypt/internal/crl_cache.h"
#include "platform/crypt/internal/crl_data.h"
#include "platform/crypt/internal/ocsp_revocation.h"
#include "platform/crypt/internal/url_retrieval.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {
namespace {

// A point's URL with the names its CRL may be issued under: the
// certificate's issuer, or the point's CRL issuers.
struct Point {
  std::string url;
  std::vector<const X509_NAME*> issuers;
};

std::vector<Point> PointsOf(X509* certificate, const CRL_DIST_POINTS* points,
                            const UrlRetrievalPolicy& policy) {
  std::vector<Point> found;
  for (int i = 0; points != nullptr && i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
    std::vector<const X509_NAME*> issuers;
    for (int j = 0; j < sk_GENERAL_NAME_num(point->CRLissuer); ++j) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(point->CRLissuer, j);
      if (name->type == GEN_DIRNAME) issuers.push_back(name->d.directoryName);
    }
    if (point->CRLissuer == nullptr) issuers.push_back(X509_get_issuer_name(certificate));
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
      if (name->type != GEN_URI) continue;
      const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
      std::string url(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                      static_cast<std::size_t>(ASN1_STRING_length(uri)));
      if (IsRetrievable(url, policy)) found.push_back({std::move(url), issuers});
    }
  }
  return found;
}

bool IsIssuedUnder(const Crl& crl, const Point& point) {
  const X509_NAME* issuer = X509_CRL_get_issuer(NativeCrl(crl));
  for (const X509_NAME* name : point.issuers) {
    if (X509_NAME_cmp(name, issuer) == 0) return true;
  }
  return false;
}

bool IsCurrent(const Crl& crl, std::time_t time) {
  X509_CRL* native = NativeCrl(crl);
  const ASN1_TIME* next = X509_CRL_get0_nextUpdate(native);
  return X509_cmp_time(X509_CRL_get0_lastUpdate(native), &time) <= 0 &&
         (next == nullptr || X509_cmp_time(next, &time) >= 0);
}

bool IsSignedByItsIssuer(const Crl& crl, const CrlSigners& signers) {
  const std::vector<X509*> candidates = signers(X509_CRL_get_issuer(NativeCrl(crl)));
  return std::ranges::any_of(candidates, [&](X509* signer) { return IsSignedBy(crl, signer); });
}

}  // namespace

DistributionPointCrls::DistributionPointCrls(
    std::time_t time, const UrlRetrievalPolicy& policy,
    std::optional<std::chrono::steady_clock::time_point> deadline)
    : m_time(time),
      m_policy(policy),
      m_timeout_ms(RetrievalTimeoutMs(policy)),
      m_deadline(deadline) {}

unsigned long DistributionPointCrls::FetchTimeoutMs() const {
  if (!m_deadline) return m_timeout_ms;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *m_deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return std::min(m_timeout_ms, static_cast<unsigned long>(left.count()));
}

const std::vector<Crl>& DistributionPointCrls::For(X509* certificate, const CrlSigners& signers) {
  if (const auto known = m_found.find(certificate); known != m_found.end()) return known->second;
  const DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificate, NID_crl_distribution_points, nullptr, nullptr)));
  ERR_clear_error();
  const std::vector<Point> found = PointsOf(certificate, points.get(), m_policy);
  std::vector<Crl> crls;
  // Cached CRLs current by their times that do not verify: a fetch from
  // their point replaces them, else they go to the check as they are.
  std::vector<std::pair<std::string, Crl>> doubted;
  bool current = false;
  for (const Point& point : found) {
    auto cached = CachedCrl(point.url);
    if (!cached || !IsIssuedUnder(*cached, point)) continue;
    if (!IsCurrent(*cached, m_time)) {
      crls.push_back(std::move(*cached));
    } else if (IsSignedByItsIssuer(*cached, signers)) {
      current = true;
      crls.push_back(std::move(*cached));
    } else {
      doubted.emplace_back(point.url, std::move(*cached));
    }
  }
  // With no current CRL in hand the responders are asked before any point.
  bool asked = false;
  if (!current) {
    const std::vector<X509*> issuers = signers(X509_get_issuer_name(certificate));
    const OcspAnswer answer =
        issuers.empty() ? OcspAnswer::kNotAsked
                        : AskOcspResponders(certificate, issuers.front(), m_time, m_policy,
                                            [this] { return FetchTimeoutMs(); });
    if (answer == OcspAnswer::kGood || answer == OcspAnswer::kRevoked) {
      m_answered[certificate] = answer == OcspAnswer::kGood ? S_OK : CRYPT_E_REVOKED;
      return m_found[certificate] = {};
    }
    asked = answer == OcspAnswer::kNone;
  }
  for (std::size_t i = 0; !current && i < found.size(); ++i) {
    const unsigned long timeout_ms = FetchTimeoutMs();
    if (timeout_ms == 0) break;
    const auto fetched = RetrieveUrl(found[i].url, m_policy, timeout_ms);
    if (!fetched) continue;
    auto crl = Crl::FromDer(*fetched);
    if (!crl || !IsIssuedUnder(*crl, found[i])) continue;
    std::erase_if(doubted, [&](const auto& entry) { return entry.first == found[i].url; });
    if (IsSignedByItsIssuer(*crl, signers)) CacheCrl(found[i].url, *fetched);
    current = IsCurrent(*crl, m_time);
    crls.push_back(std::move(*crl));
  }
  for (auto& entry : doubted) crls.push_back(std::move(entry.second));
  if ((asked || !found.empty()) && !current) m_failed.insert(certificate);
  return m_found[certificate] = std::move(crls);
}

}  // namespace platform::crypt::internal
