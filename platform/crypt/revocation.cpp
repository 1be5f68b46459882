// Revocation checking by CRL: the stores, the profile's cache, then the
// certificate's HTTP distribution points.
#include "platform/crypt/revocation.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <string>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/gost_engine.h"
#include "platform/crypt/internal/certificate_data.h"
#include "platform/crypt/internal/crl_cache.h"
#include "platform/crypt/internal/file_time.h"
#include "platform/crypt/internal/url_retrieval.h"
#include "platform/crypt/issuers.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt {
namespace {

// What a CRL says of a certificate at the checking time.
enum class CrlVerdict { kNotApplicable, kOutOfDate, kNotListed, kListed };

class RevocationCheck {
 public:
  RevocationCheck(const Certificate& subject, const Certificate& issuer,
                  const RevocationSources& sources)
      : m_subject(subject),
        m_issuer(issuer),
        m_sources(sources),
        m_time(internal::UnixTimeOf(sources.time.value_or(CurrentFileTime()))) {}

  HRESULT Run() {
    GostEngineLoaded();
    for (const CertStore& store : StoresToSearch()) {
      for (const Crl& crl : store.Crls()) {
        if (const auto outcome = Decided(Judge(crl.Der()))) return *outcome;
      }
    }
    const std::vector<std::string> urls = DistributionPoints();
    for (const std::string& url : urls) {
      if (const auto cached = internal::CachedCrl(url)) {
        if (const auto outcome = Decided(Judge(*cached))) return *outcome;
      }
    }
    const DWORD timeout = m_sources.url_retrieval_timeout_ms != 0
                              ? m_sources.url_retrieval_timeout_ms
                              : kDefaultUrlRetrievalTimeoutMs;
    for (const std::string& url : urls) {
      const auto fetched = internal::RetrieveUrl(url, timeout);
      if (!fetched) continue;
      const CrlVerdict verdict = Judge(*fetched);
      if (verdict == CrlVerdict::kNotApplicable) continue;
      internal::CacheCrl(url, *fetched);
      if (const auto outcome = Decided(verdict)) return *outcome;
    }
    if (!urls.empty() || m_out_of_date_seen) return CRYPT_E_REVOCATION_OFFLINE;
    return CRYPT_E_NO_REVOCATION_CHECK;
  }

 private:
  std::vector<CertStore> StoresToSearch() const {
    std::vector<CertStore> stores;
    for (const DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
      if (auto store = CertStore::OpenSystem("CA", location)) stores.push_back(std::move(*store));
    }
    stores.insert(stores.end(), m_sources.stores.begin(), m_sources.stores.end());
    return stores;
  }

  // A verdict that ends the search; an out-of-date CRL is remembered.
  std::optional<HRESULT> Decided(CrlVerdict verdict) {
    switch (verdict) {
      case CrlVerdict::kListed:
        return CRYPT_E_REVOKED;
      case CrlVerdict::kNotListed:
        return S_OK;
      case CrlVerdict::kOutOfDate:
        m_out_of_date_seen = true;
        return std::nullopt;
      case CrlVerdict::kNotApplicable:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // A CRL counts when it is the issuer's (name and signature) and current
  // at the checking time.
  CrlVerdict Judge(std::span<const std::uint8_t> der) const {
    const unsigned char* cursor = der.data();
    const X509CrlPtr crl(d2i_X509_CRL(nullptr, &cursor, static_cast<long>(der.size())));
    X509* issuer = internal::NativeCertificate(m_issuer);
    X509* subject = internal::NativeCertificate(m_subject);
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    const bool applies =
        crl && cursor == der.data() + der.size() && key != nullptr &&
        X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(subject)) == 0 &&
        X509_CRL_verify(crl.get(), key) == 1;
    ERR_clear_error();
    if (!applies) return CrlVerdict::kNotApplicable;
    std::time_t time = m_time;
    const ASN1_TIME* next = X509_CRL_get0_nextUpdate(crl.get());
    if (X509_cmp_time(X509_CRL_get0_lastUpdate(crl.get()), &time) > 0 ||
        (next != nullptr && X509_cmp_time(next, &time) < 0)) {
      return CrlVerdict::kOutOfDate;
    }
    X509_REVOKED* entry = nullptr;
    const bool listed = X509_CRL_get0_by_cert(crl.get(), &entry, subject) == 1;
    return listed ? CrlVerdict::kListed : CrlVerdict::kNotListed;
  }

  // The http and https URLs of the distribution points' full names.
  std::vector<std::string> DistributionPoints() const {
    std::vector<std::string> urls;
    const DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(
        internal::NativeCertificate(m_subject), NID_crl_distribution_points, nullptr, nullptr)));
    ERR_clear_error();
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
      const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
      if (point->distpoint == nullptr || point->distpoint->type != 0) continue;
      const GENERAL_NAMES* names = point->distpoint->name.fullname;
      for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, j);
        if (name->type != GEN_URI) continue;
        const auto* text = ASN1_STRING_get0_data(name->d.uniformResourceIdentifier);
        std::string url(
            reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(ASN1_STRING_length(name->d.uniformResourceIdentifier)));
        if (internal::IsHttpUrl(url)) urls.push_back(url);
      }
    }
    return urls;
  }

  const Certificate& m_subject;
  const Certificate& m_issuer;
  const RevocationSources& m_sources;
  std::time_t m_time;
  bool m_out_of_date_seen = false;
};

std::optional<Certificate> FindIssuer(const Certificate& subject,
                                      const RevocationSources& sources) {
  std::vector<CertStore> stores = sources.stores;
  for (const char* name : {"CA", "ROOT"}) {
    for (const DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
      if (auto store = CertStore::OpenSystem(name, location)) stores.push_back(std::move(*store));
    }
  }
  for (const CertStore& store : stores) {
    if (auto issuer = FindIssuerInStore(store, subject, true)) return issuer;
  }
  return std::nullopt;
}

}  // namespace

HRESULT CheckRevocation(const Certificate& subject, const Certificate& issuer,
                        const RevocationSources& sources) {
  try {
    return RevocationCheck(subject, issuer, sources).Run();
  } catch (const CryptError&) {
    return CRYPT_E_NO_REVOCATION_CHECK;
  } catch (const std::bad_alloc&) {
    return CRYPT_E_NO_REVOCATION_CHECK;
  }
}

bool VerifyRevocation(std::span<const Certificate> certificates, const RevocationSources& sources,
                      const std::optional<Certificate>& first_issuer, RevocationStatus& status) {
  for (std::size_t i = 0; i < certificates.size(); ++i) {
    const std::optional<Certificate> issuer =
        i == 0 && first_issuer ? first_issuer : FindIssuer(certificates[i], sources);
    const HRESULT outcome =
        issuer ? CheckRevocation(certificates[i], *issuer, sources) : CRYPT_E_NO_REVOCATION_CHECK;
    if (outcome != S_OK) {
      status = {static_cast<DWORD>(i), outcome};
      SetLastError(static_cast<DWORD>(outcome));
      return false;
    }
  }
  status = {};
  return true;
}

}  // namespace platform::crypt
