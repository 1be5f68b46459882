// Certificate lookup by identifier and the signing-candidate tests.
#include "certs/cert_lookup.h"

#include "certs/cert_description.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_usage.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;

// At most this many characters of a "#" identifier are compared.
constexpr std::size_t kUidCharacters = 255;

bool Identifies(const crypt::Certificate& certificate, std::string_view id) {
  if (!id.empty() && id.front() == '#') {
    return CertField(certificate, "uid") == id.substr(1, kUidCharacters);
  }
  return CertField(certificate, "subject") == id;
}

}  // namespace

std::optional<crypt::Certificate> FindCertById(std::string_view AStoreName, std::string_view AId,
                                               bool ACurrentUser) {
  const auto store = crypt::CertStore::OpenSystem(
      AStoreName, ACurrentUser ? crypt::CERT_SYSTEM_STORE_CURRENT_USER
                               : crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE);
  if (!store) return std::nullopt;
  for (const auto& certificate : store->Certificates()) {
    if (Identifies(certificate, AId)) return certificate;
  }
  return std::nullopt;
}

bool UsageFilterPasses(const crypt::Certificate& ACert, std::string_view AKeyUsageIds) {
  if (AKeyUsageIds.empty()) return true;
  const auto usages = crypt::GetEnhancedKeyUsage(ACert, 0);
  if (!usages) return false;
  for (const auto& oid : *usages) {
    if (AKeyUsageIds.find(oid) != std::string_view::npos) return true;
  }
  return false;
}

bool IsSigningCandidate(const crypt::Certificate& ACert, std::string_view AKeyUsageIds,
                        bool ANeedKey) {
  const auto key_usage = crypt::GetIntendedKeyUsage(ACert);
  if (!key_usage || !((*key_usage)[0] & crypt::CERT_DIGITAL_SIGNATURE_KEY_USAGE)) return false;
  if (!UsageFilterPasses(ACert, AKeyUsageIds)) return false;
  if (crypt::VerifyTimeValidity(ACert) != 0) return false;
  return !ANeedKey || ACert.Property(crypt::CERT_KEY_PROV_INFO_PROP_ID).has_value();
}

}  // namespace varnock
