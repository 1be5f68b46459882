// The signer's reading of DER beside its encoder: how long the tag and
// length of an element are, and how long the whole element is, never
// reaching beyond the octets given. The time-stamp response's outline is
// checked with it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace varnock {

// The count of octets of the element's tag and length field at the start
// of `AData` (one tag octet; a short length, 0x80, or 0x81 to 0x84 and that
// many length octets). None when they do not fit in `AData` or the length
// field is longer.
std::optional<std::size_t> DerHeaderLength(std::span<const std::uint8_t> AData);

// The count of octets of the whole element at the start of `AData`: tag,
// definite length and content. None when the length is indefinite, or the
// element does not fit in `AData`.
std::optional<std::size_t> DerElementLength(std::span<const std::uint8_t> AData);

}  // namespace varnock
