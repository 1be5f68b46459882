// The profile's CRL cache: one DER file per distribution point URL.
#include "platform/crypt/internal/crl_cache.h"

#include <openssl/evp.h>

#include "platform/crypt/crypt_error.h"
#include "platform/crypt/internal/digest.h"
#include "platform/crypt/internal/parsed_file_cache.h"
#include "platform/crypt/internal/profile_files.h"
#include "platform/crypt/internal/profile_folders.h"

namespace platform::crypt::internal {
namespace {

constexpr const char* kCacheFolder = "crl-cache";

std::string FileNameOf(const std::string& url) {
  return CacheFileName(std::span(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()),
                       ".crl");
}

}  // namespace

std::string CacheFileName(std::span<const std::uint8_t> key, std::string_view extension) {
  const Bytes hash = Digest(EVP_sha1(), {key});
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (const std::uint8_t octet : hash) {
    name += kDigits[octet >> 4];
    name += kDigits[octet & 0x0F];
  }
  return name.append(extension);
}

std::optional<Crl> CachedCrl(const std::string& url) {
  // Never destroyed, so no OpenSSL object outlives OpenSSL's clean-up.
  static auto* const cache = new ParsedFileCache<std::optional<Crl>>();
  try {
    const auto crl = cache->Get(
        ProfileFolder(Location::kCurrentUser) + "/" + kCacheFolder + "/" + FileNameOf(url),
        [](std::span<const std::uint8_t> octets) { return Crl::FromDer(octets); });
    return crl.value_or(std::nullopt);
  } catch (const CryptError&) {
    return std::nullopt;
  }
}

void CacheCrl(const std::string& url, std::span<const std::uint8_t> crl) {
  try {
    const std::string folder = CreatedProfileSubfolder(Location::kCurrentUser, kCacheFolder, 0700);
    ReplaceFile(folder + "/" + FileNameOf(url), crl, 0600);
  } catch (const CryptError&) {
    // The cache only saves a fetch; the CRL in hand still decides.
  }
}

}  // namespace platform::crypt::internal
