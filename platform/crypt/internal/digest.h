// One-shot digests over OpenSSL message digests, for the services' own use.
#pragma once

#include <openssl/evp.h>

#include <initializer_list>
#include <span>

#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// The digest of the parts, hashed one after the other. Throws CryptError
// (NTE_FAIL) when OpenSSL fails.
Bytes Digest(const EVP_MD* algorithm, std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace platform::crypt::internal
