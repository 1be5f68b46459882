// The profile's OCSP cache: one DER response per certificate ID.
#include "platform/crypt/internal/ocsp_cache.h"

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/crl_cache.h"
#include "platform/crypt/internal/parsed_file_cache.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"
#include "platform/crypt/openssl_handles.h"

namespace platform::crypt::internal {
namespace {

constexpr const char* kCacheFolder = "ocsp-cache";

std::shared_ptr<OCSP_BASICRESP> BasicResponseOf(std::span<const std::uint8_t> octets) {
  const unsigned char* cursor = octets.data();
  const OcspResponsePtr response(
      d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(octets.size())));
  if (!response || cursor != octets.data() + octets.size()) return nullptr;
  return std::shared_ptr<OCSP_BASICRESP>(OCSP_response_get1_basic(response.get()),
                                         OCSP_BASICRESP_free);
}

}  // namespace

std::shared_ptr<OCSP_BASICRESP> CachedOcspResponse(std::span<const std::uint8_t> certificate_id) {
  // Never destroyed, so no OpenSSL object outlives OpenSSL's clean-up.
  static auto* const cache = new ParsedFileCache<std::shared_ptr<OCSP_BASICRESP>>();
  try {
    const auto response = cache->Get(ProfileFolder(Location::kCurrentUser) + "/" + kCacheFolder +
                                         "/" + CacheFileName(certificate_id, ".ocsp"),
                                     BasicResponseOf);
    return response.value_or(nullptr);
  } catch (const CryptError&) {
    return nullptr;
  }
}

void CacheOcspResponse(std::span<const std::uint8_t> certificate_id,
                       std::span<const std::uint8_t> response) {
  try {
    const std::string folder = CreatedProfileSubfolder(Location::kCurrentUser, kCacheFolder, 0700);
    ReplaceFile(folder + "/" + CacheFileName(certificate_id, ".ocsp"), response, 0600);
  } catch (const CryptError&) {
    // The cache only saves a request; the answer in hand still decides.
  }
}

}  // namespace platform::crypt::internal
