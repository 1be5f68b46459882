// The small DER encoder of the signer: elements of a tag, a length and
// content octets, and the contents of OBJECT IDENTIFIER and INTEGER. The
// signed attributes and the time-stamp request are built with it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace varnock {

using TBytes = std::vector<std::uint8_t>;

// The element of one tag octet, the definite length (short form below 128,
// else 0x80 plus the count of big-endian length octets) and the content.
TBytes DerElement(std::uint8_t ATag, std::span<const std::uint8_t> AContent);

// The content octets of an OBJECT IDENTIFIER in dotted form: the first two
// arcs as 40 * first + second, each number in base 128, most significant
// group first. Raises Exception for text that is not a dotted OID of at
// least two arcs.
TBytes DerOidContent(std::string_view ADottedOid);

// The content octets of an INTEGER: two's complement, most significant
// first, without redundant leading octets.
TBytes DerIntegerContent(std::int32_t AValue);

}  // namespace varnock
