// The OID information table of the hash algorithms.
#include "platform/crypt/oid_info.h"

#include <array>
#include <functional>

#include "platform/crypt/gost_engine.h"

namespace platform::crypt {
namespace {

constexpr std::array kHashAlgorithms{
    OidInfo{"1.2.840.113549.2.5", "md5", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_MD5},
    OidInfo{"1.3.14.3.2.26", "sha1", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA1},
    OidInfo{"2.16.840.1.101.3.4.2.4", "sha224", CRYPT_HASH_ALG_OID_GROUP_ID,
            CALG_OID_INFO_CNG_ONLY},
    OidInfo{"2.16.840.1.101.3.4.2.1", "sha256", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_256},
    OidInfo{"2.16.840.1.101.3.4.2.2", "sha384", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_384},
    OidInfo{"2.16.840.1.101.3.4.2.3", "sha512", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_512},
    OidInfo{"1.2.643.2.2.9", "GOST R 34.11-94", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_GR3411},
    OidInfo{"1.2.643.7.1.1.2.2", "GOST R 34.11-2012 256 bit", CRYPT_HASH_ALG_OID_GROUP_ID,
            CALG_GR3411_2012_256},
    OidInfo{"1.2.643.7.1.1.2.3", "GOST R 34.11-2012 512 bit", CRYPT_HASH_ALG_OID_GROUP_ID,
            CALG_GR3411_2012_512},
};

bool IsGost(const OidInfo& entry) {
  return entry.algorithm == CALG_GR3411 || entry.algorithm == CALG_GR3411_2012_256 ||
         entry.algorithm == CALG_GR3411_2012_512;
}

const OidInfo* FindEntry(DWORD group_id, const std::function<bool(const OidInfo&)>& matches) {
  for (const OidInfo& entry : kHashAlgorithms) {
    if (group_id != 0 && entry.group_id != group_id) continue;
    if (!matches(entry)) continue;
    // The provider decides which GOST digests exist: none without the engine.
    if (IsGost(entry) && !GostEngineLoaded()) return nullptr;
    return &entry;
  }
  return nullptr;
}

}  // namespace

const OidInfo* FindOidInfoByOid(std::string_view oid, DWORD group_id) {
  return FindEntry(group_id, [&](const OidInfo& entry) { return entry.oid == oid; });
}

const OidInfo* FindOidInfoByAlgorithm(ALG_ID algorithm, DWORD group_id) {
  if (algorithm == CALG_OID_INFO_CNG_ONLY) return nullptr;
  return FindEntry(group_id, [&](const OidInfo& entry) { return entry.algorithm == algorithm; });
}

}  // namespace platform::crypt
