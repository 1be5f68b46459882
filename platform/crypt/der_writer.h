// The DER writer: elements of a single-octet tag, a definite length and the
// content, and the contents of OBJECT IDENTIFIER and INTEGER. The services'
// messages and the product's attributes are written with it; reading is
// der_reader.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/crypt/certificate.h"

namespace platform::crypt {

// Appends one element to `out`: the tag, the length (short form below 128,
// else 0x80 plus the count of big-endian length octets) and the content.
void AppendDerElement(Bytes& out, std::uint8_t tag, std::span<const std::uint8_t> content);
// One element of `content`.
Bytes DerElementOf(std::uint8_t tag, std::span<const std::uint8_t> content);
// One element of the concatenated parts.
Bytes DerElementOf(std::uint8_t tag, std::span<const Bytes> parts);

// The OBJECT IDENTIFIER element of a dotted OID: the first two arcs as
// 40 * first + second, each number in base 128, most significant group
// first. None for text that is not a dotted OID of at least two arcs.
std::optional<Bytes> DerOid(std::string_view dotted);

// The content octets of an INTEGER: two's complement, most significant
// first, without redundant leading octets.
Bytes DerIntegerContent(std::int32_t value);

}  // namespace platform::crypt
