// Tag and length fields read within bounds.
#include "signer/der_decoder.h"

namespace varnock {
namespace {

constexpr std::uint8_t kIndefinite = 0x80;
constexpr std::size_t kMaximumLengthOctets = 4;

}  // namespace

std::optional<std::size_t> DerHeaderLength(std::span<const std::uint8_t> AData) {
  if (AData.size() < 2) return std::nullopt;
  const std::uint8_t first = AData[1];
  const std::size_t octets = first <= kIndefinite ? 0 : first & 0x7F;
  if (octets > kMaximumLengthOctets || AData.size() < 2 + octets) return std::nullopt;
  return 2 + octets;
}

std::optional<std::size_t> DerElementLength(std::span<const std::uint8_t> AData) {
  const auto header = DerHeaderLength(AData);
  if (!header || AData[1] == kIndefinite) return std::nullopt;
  std::uint64_t length = AData[1];
  if (length > kIndefinite) {
    length = 0;
    for (std::size_t i = 2; i < *header; ++i) length = (length << 8) | AData[i];
  }
  if (length > AData.size() - *header) return std::nullopt;
  return *header + static_cast<std::size_t>(length);
}

}  // namespace varnock
