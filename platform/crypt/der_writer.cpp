// The DER writer: elements, OBJECT IDENTIFIER and INTEGER contents.
#include "platform/crypt/der_writer.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/crypt/der_reader.h"

namespace platform::crypt {
namespace {

void AppendBase128(Bytes& out, std::uint64_t number) {
  std::uint8_t groups[10];
  std::size_t count = 0;
  groups[count++] = static_cast<std::uint8_t>(number & 0x7F);
  for (number >>= 7; number != 0; number >>= 7) {
    groups[count++] = static_cast<std::uint8_t>(0x80 | (number & 0x7F));
  }
  while (count != 0) out.push_back(groups[--count]);
}

// Writes the tag and the length octets to `header`; returns their count.
std::size_t DerHeader(std::uint8_t* header, std::uint8_t tag, std::size_t length) {
  std::size_t count = 0;
  header[count++] = tag;
  if (length < 0x80) {
    header[count++] = static_cast<std::uint8_t>(length);
    return count;
  }
  std::size_t octets = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) ++octets;
  header[count++] = static_cast<std::uint8_t>(0x80 | octets);
  for (std::size_t i = octets; i != 0; --i) {
    header[count++] = static_cast<std::uint8_t>(length >> (8 * (i - 1)));
  }
  return count;
}

// Room for `more` octets at once, growing as a vector grows, so that one
// element costs one allocation at most.
void Grow(Bytes& out, std::size_t more) {
  if (out.capacity() - out.size() < more) {
    out.reserve(std::max(out.size() + more, 2 * out.capacity()));
  }
}

}  // namespace

void AppendDerElement(Bytes& out, std::uint8_t tag, std::span<const std::uint8_t> content) {
  std::uint8_t header[2 + sizeof(std::size_t)];
  const std::size_t header_size = DerHeader(header, tag, content.size());
  Grow(out, header_size + content.size());
  out.insert(out.end(), header, header + header_size);
  out.insert(out.end(), content.begin(), content.end());
}

Bytes DerElementOf(std::uint8_t tag, std::span<const std::uint8_t> content) {
  Bytes out;
  AppendDerElement(out, tag, content);
  return out;
}

Bytes DerElementOf(std::uint8_t tag, std::span<const Bytes> parts) {
  std::size_t length = 0;
  for (const Bytes& part : parts) length += part.size();
  std::uint8_t header[2 + sizeof(std::size_t)];
  const std::size_t header_size = DerHeader(header, tag, length);
  Bytes out;
  out.reserve(header_size + length);
  out.insert(out.end(), header, header + header_size);
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::optional<Bytes> DerOid(std::string_view dotted) {
  // No arc takes more octets than its decimal digits.
  Bytes content;
  content.reserve(dotted.size());
  std::uint64_t first = 0;
  std::size_t arcs = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = dotted.find('.', start);
    const std::string_view arc = dotted.substr(start, dot - start);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(arc.data(), arc.data() + arc.size(), value);
    if (arc.empty() || error != std::errc() || end != arc.data() + arc.size()) return std::nullopt;
    if (arcs == 0) {
      if (value > 2) return std::nullopt;
      first = value;
    } else if (arcs == 1) {
      if (first < 2 && value > 39) return std::nullopt;
      AppendBase128(content, 40 * first + value);
    } else {
      AppendBase128(content, value);
    }
    ++arcs;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (arcs < 2) return std::nullopt;
  return DerElementOf(kTagOid, std::span<const std::uint8_t>(content));
}

Bytes DerIntegerContent(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  Bytes content;
  for (int shift = 24; shift >= 0; shift -= 8) {
    content.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
  // An octet is redundant when it and the top bit of the next say the same sign.
  while (content.size() > 1 && ((content[0] == 0x00 && (content[1] & 0x80) == 0) ||
                                (content[0] == 0xFF && (content[1] & 0x80) != 0))) {
    content.erase(content.begin());
  }
  return content;
}

}  // namespace platform::crypt
