// The signing candidates offered in the selection dialog.
#include "signer/certificate_selection.h"

#include <vector>

#include "certs/cert_description.h"
#include "certs/cert_lookup.h"
#include "certs/certificate_choice.h"
#include "platform/crypt/cert_store.h"

namespace varnock {

namespace crypt = platform::crypt;

std::string SelectCertificateRecord(const std::string& ATitle, const std::string& AText,
                                    const std::string& aKeyUsageIds) {
  const auto store = crypt::CertStore::OpenSystem("MY", crypt::CERT_SYSTEM_STORE_CURRENT_USER);
  if (!store) return {};
  std::vector<crypt::Certificate> shown;
  for (const crypt::Certificate& certificate : store->Certificates()) {
    if (IsSigningCandidate(certificate, aKeyUsageIds, true)) shown.push_back(certificate);
  }
  const auto chosen = ChooseCertificate(ATitle, AText, shown);
  return chosen ? CertDescription(*chosen) : std::string();
}

}  // namespace varnock
