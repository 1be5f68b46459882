// BER framing of octets that arrive in parts.
#include "platform/crypt/internal/ber_reader.h"

namespace platform::crypt::internal {
namespace {

constexpr std::uint8_t kLongForm = 0x80;

BerStatus ElementSize(std::span<const std::uint8_t> octets, std::size_t& size, std::size_t depth) {
  if (depth > kDeepestBerNesting) return BerStatus::kMalformed;
  BerHeader header;
  const BerStatus status = ReadBerHeader(octets, header);
  if (status != BerStatus::kComplete) return status;
  if (header.length) {
    if (*header.length > octets.size() - header.header_length) return BerStatus::kIncomplete;
    size = header.header_length + static_cast<std::size_t>(*header.length);
    return BerStatus::kComplete;
  }
  std::size_t position = header.header_length;
  for (;;) {
    const auto rest = octets.subspan(position);
    if (rest.size() < 2) return BerStatus::kIncomplete;
    if (IsEndOfContents(rest)) {
      size = position + 2;
      return BerStatus::kComplete;
    }
    std::size_t inner = 0;
    const BerStatus inner_status = ElementSize(rest, inner, depth + 1);
    if (inner_status != BerStatus::kComplete) return inner_status;
    position += inner;
  }
}

}  // namespace

BerStatus ReadBerHeader(std::span<const std::uint8_t> octets, BerHeader& header) {
  if (octets.size() < 2) return BerStatus::kIncomplete;
  header.tag = octets[0];
  if ((header.tag & 0x1F) == 0x1F || header.tag == 0) return BerStatus::kMalformed;
  const std::uint8_t first = octets[1];
  if (first == kLongForm) {
    if ((header.tag & kBerConstructed) == 0) return BerStatus::kMalformed;
    header.header_length = 2;
    header.length.reset();
    return BerStatus::kComplete;
  }
  if ((first & kLongForm) == 0) {
    header.header_length = 2;
    header.length = first;
    return BerStatus::kComplete;
  }
  const std::size_t count = first & 0x7F;
  if (count > 8) return BerStatus::kMalformed;
  if (octets.size() < 2 + count) return BerStatus::kIncomplete;
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (length >> 56) return BerStatus::kMalformed;
    length = (length << 8) | octets[2 + i];
  }
  header.header_length = 2 + count;
  header.length = length;
  return BerStatus::kComplete;
}

BerStatus BerElementSize(std::span<const std::uint8_t> octets, std::size_t& size) {
  return ElementSize(octets, size, 0);
}

}  // namespace platform::crypt::internal
