// OID information (CryptFindOIDInfo) for the hash algorithms this platform
// knows: MD5, SHA-1, SHA-224, SHA-256, SHA-384, SHA-512 and, while the GOST
// engine is loaded, the digests of GOST R 34.11-94 and GOST R 34.11-2012
// (256 and 512 bits).
#pragma once

#include <string_view>

#include "platform/crypt/hashing.h"

namespace platform::crypt {

inline constexpr DWORD CRYPT_HASH_ALG_OID_GROUP_ID = 1;

// The identifier of an entry that no ALG_ID names (SHA-224): it is found by
// its OID only, and no Hash is made of it.
inline constexpr ALG_ID CALG_OID_INFO_CNG_ONLY = 0xFFFFFFFF;

struct OidInfo {
  std::string_view oid;   // dotted
  std::string_view name;  // the algorithm's display name
  DWORD group_id;
  ALG_ID algorithm;
};

// The entry of `group_id` (0: any group) whose OID is `oid`, compared as
// exact text; null when there is none.
const OidInfo* FindOidInfoByOid(std::string_view oid, DWORD group_id);

// The entry of `group_id` (0: any group) for an algorithm identifier; null
// when there is none, and for CALG_OID_INFO_CNG_ONLY, which names none.
const OidInfo* FindOidInfoByAlgorithm(ALG_ID algorithm, DWORD group_id);

}  // namespace platform::crypt
