// The name and record listings over the personal stores.
#include "certs/cert_listings.h"

#include <exception>
#include <functional>

#include "certs/cert_description.h"
#include "certs/cert_lookup.h"
#include "frame/errors.h"
#include "platform/crypt/cert_store.h"
#include "platform/sys/last_error.h"

namespace varnock {
namespace {

namespace crypt = platform::crypt;

// The name strings of the name listing are longer than the fields' 511.
constexpr std::size_t kListingNameCharacters = 63999;

// Calls `visit` for each certificate of the location's "MY" that passes
// IsSigningCandidate and is not self-issued (subject text equals issuer
// text under `name_characters`). A store that cannot be read raises the
// platform's failure (EOleSysError), never lists as an empty one.
void ForEachSigningCandidate(DWORD location, std::string_view usage_ids, bool need_key,
                             std::size_t name_characters,
                             const std::function<void(const crypt::Certificate&)>& visit) {
  const auto store = crypt::CertStore::OpenSystem("MY", location);
  if (!store) throw LastPlatformError(static_cast<HRESULT>(GetLastError()));
  for (const auto& certificate : store->Certificates()) {
    if (!IsSigningCandidate(certificate, usage_ids, need_key)) continue;
    if (SimpleNameText(certificate.SubjectName(), name_characters) ==
        SimpleNameText(certificate.IssuerName(), name_characters)) {
      continue;
    }
    visit(certificate);
  }
}

// Runs the local machine's part; whatever fails there is swallowed, so the
// caller keeps what was gathered before.
void SwallowingFailures(const std::function<void()>& part) {
  try {
    part();
  } catch (const std::exception&) {
  }
}

}  // namespace

std::string CertificateNameListing(std::string_view aKeyUsageIds, bool aNamesOnly) {
  std::string listing = "* Current user *";
  const auto append = [&](const crypt::Certificate& certificate) {
    listing += "\r\n";
    listing += aNamesOnly ? CertField(certificate, "commonName")
                          : SimpleNameText(certificate.SubjectName(), kListingNameCharacters);
  };
  ForEachSigningCandidate(crypt::CERT_SYSTEM_STORE_CURRENT_USER, aKeyUsageIds, true,
                          kListingNameCharacters, append);
  listing += "\r\n* Local machine *";
  SwallowingFailures([&] {
    ForEachSigningCandidate(crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE, aKeyUsageIds, true,
                            kListingNameCharacters, append);
  });
  return listing;
}

std::string CertificateRecordListing(std::string_view aKeyUsageIds, bool AMustHaveSecret) {
  std::string listing;
  const auto appender = [&](const char* place) {
    return [&listing, place](const crypt::Certificate& certificate) {
      if (!listing.empty()) listing += "\r\n\r\n";
      listing += "place\t";
      listing += place;
      listing += "\r\n";
      listing += CertDescription(certificate);
    };
  };
  ForEachSigningCandidate(crypt::CERT_SYSTEM_STORE_CURRENT_USER, aKeyUsageIds, AMustHaveSecret, 511,
                          appender("CU"));
  SwallowingFailures([&] {
    ForEachSigningCandidate(crypt::CERT_SYSTEM_STORE_LOCAL_MACHINE, aKeyUsageIds, AMustHaveSecret,
                            511, appender("LM"));
  });
  return listing;
}

}  // namespace varnock
