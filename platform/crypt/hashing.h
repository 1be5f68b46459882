// Hashing with the platform's algorithm identifiers (CryptHashCertificate,
// CryptCreateHash / CryptHashData / CryptGetHashParam): MD5, SHA-1,
// SHA-256, SHA-384, SHA-512 and the GOST digests of the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

using ALG_ID = std::uint32_t;

inline constexpr ALG_ID CALG_MD5 = 0x8003;
inline constexpr ALG_ID CALG_SHA1 = 0x8004;
inline constexpr ALG_ID CALG_SHA_256 = 0x800C;
inline constexpr ALG_ID CALG_SHA_384 = 0x800D;
inline constexpr ALG_ID CALG_SHA_512 = 0x800E;
inline constexpr ALG_ID CALG_GR3411 = 0x801E;
inline constexpr ALG_ID CALG_GR3411_2012_256 = 0x8021;
inline constexpr ALG_ID CALG_GR3411_2012_512 = 0x8022;

// A running hash (CryptCreateHash ... CryptDestroyHash).
class Hash {
 public:
  // A new hash of the algorithm; none, with NTE_BAD_ALGID in the last error,
  // for an identifier this platform does not hash with (a GOST digest when
  // the engine is not loaded).
  static std::optional<Hash> Create(ALG_ID algorithm);

  Hash(Hash&&) noexcept;
  Hash& operator=(Hash&&) noexcept;
  ~Hash();

  // Adds data to the hash; false (NTE_FAIL) when the digest fails.
  bool Update(std::span<const std::uint8_t> data);
  // The digest of everything hashed; the hash cannot be updated afterwards.
  std::optional<Bytes> Finish();

 private:
  struct State;
  explicit Hash(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

// CryptHashCertificate with no provider and flags 0: the digest of `data`.
// None, with NTE_BAD_ALGID in the last error, for an unknown identifier.
std::optional<Bytes> HashCertificate(ALG_ID algorithm, std::span<const std::uint8_t> data);

}  // namespace platform::crypt
