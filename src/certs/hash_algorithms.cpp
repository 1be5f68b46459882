// The algorithm table of GOST key and digest identifiers.
#include "certs/hash_algorithms.h"

#include <array>
#include <utility>

#include "platform/crypt/oid_info.h"

namespace varnock {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kDigestForKey{{
    {"1.2.643.2.2.3", "1.2.643.2.2.9"},          // GOST R 34.10-2001 with GOST R 34.11-94
    {"1.2.643.7.1.1.1.1", "1.2.643.7.1.1.2.2"},  // GOST R 34.10-2012, 256-bit key
    {"1.2.643.7.1.1.3.2", "1.2.643.7.1.1.2.2"},  // signature with the 256-bit digest
    {"1.2.643.7.1.1.1.2", "1.2.643.7.1.1.2.3"},  // GOST R 34.10-2012, 512-bit key
    {"1.2.643.7.1.1.3.3", "1.2.643.7.1.1.2.3"},  // signature with the 512-bit digest
}};

}  // namespace

THashAlg HashAlgForKeyOid(std::string_view AKeyOid) {
  for (const auto& [key, digest] : kDigestForKey) {
    if (key == AKeyOid) return ResolveHashOid(digest);
  }
  return {};
}

THashAlg HashAlgForCert(const platform::crypt::Certificate& ACert) {
  return HashAlgForKeyOid(ACert.PublicKeyAlgorithm());
}

THashAlg ResolveHashOid(std::string_view ADigestOid) {
  const auto* info =
      platform::crypt::FindOidInfoByOid(ADigestOid, platform::crypt::CRYPT_HASH_ALG_OID_GROUP_ID);
  if (info == nullptr) return {};
  return {info->algorithm, std::string(info->oid)};
}

}  // namespace varnock
