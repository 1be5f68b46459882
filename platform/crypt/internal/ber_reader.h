// Reading BER elements from the front of octets that may not all have
// arrived yet: the framing of streamed messages. Single-octet tags only;
// indefinite lengths are followed through nested elements up to
// kDeepestBerNesting deep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::crypt::internal {

enum class BerStatus {
  kComplete,
  kIncomplete,  // more octets are needed to tell
  kMalformed,
};

// The identifier and length octets of an element.
struct BerHeader {
  std::uint8_t tag = 0;
  std::size_t header_length = 0;        // identifier and length octets
  std::optional<std::uint64_t> length;  // none: indefinite
};

inline constexpr std::uint8_t kBerConstructed = 0x20;

// The deepest nesting of constructed elements a streamed message may have:
// far beyond what any encoder writes, and a bound on what a hostile one can
// make the reader keep and walk.
inline constexpr std::size_t kDeepestBerNesting = 100;

// Reads the header at the front of `octets`. An indefinite length on a
// primitive element is malformed.
BerStatus ReadBerHeader(std::span<const std::uint8_t> octets, BerHeader& header);

// The size of the whole element at the front of `octets` (header, content
// and, for an indefinite length, the end-of-contents octets).
BerStatus BerElementSize(std::span<const std::uint8_t> octets, std::size_t& size);

// True when `octets` begin with the end-of-contents octets 00 00.
inline bool IsEndOfContents(std::span<const std::uint8_t> octets) {
  return octets.size() >= 2 && octets[0] == 0 && octets[1] == 0;
}

}  // namespace platform::crypt::internal
