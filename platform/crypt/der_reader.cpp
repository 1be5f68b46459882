// The bounds-checked DER element reader.
#include "platform/crypt/der_reader.h"

#include <cstddef>

namespace platform::crypt {
namespace {

constexpr std::uint8_t kIndefinite = 0x80;
constexpr std::size_t kMaximumLengthOctets = 4;

struct Header {
  std::size_t size = 0;               // of the tag and the length field
  std::optional<std::size_t> length;  // none when indefinite
};

// The tag and length field at the start of `data`, when they fit in it.
std::optional<Header> ReadHeader(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return std::nullopt;
  if ((data[0] & 0x1F) == 0x1F) return std::nullopt;  // multi-octet tags do not occur here
  const std::uint8_t first = data[1];
  if (first < kIndefinite) return Header{2, first};
  if (first == kIndefinite) return Header{2, std::nullopt};
  const std::size_t octets = first & 0x7F;
  if (octets > kMaximumLengthOctets || data.size() < 2 + octets) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | data[2 + i];
  return Header{2 + octets, length};
}

}  // namespace

std::optional<DerElement> DerReader::Next() {
  const auto header = ReadHeader(m_rest);
  if (!header || !header->length || m_rest.size() - header->size < *header->length) {
    return std::nullopt;
  }
  const std::size_t whole = header->size + *header->length;
  DerElement element{m_rest[0], m_rest.subspan(header->size, *header->length), m_rest.first(whole)};
  m_rest = m_rest.subspan(whole);
  return element;
}

std::optional<DerElement> DerReader::Next(std::uint8_t tag) {
  if (m_rest.empty() || m_rest[0] != tag) return std::nullopt;
  return Next();
}

std::optional<DerElement> DerReader::NextOpenEnded(std::uint8_t tag) {
  if (m_rest.empty() || m_rest[0] != tag) return std::nullopt;
  const auto header = ReadHeader(m_rest);
  if (!header) return std::nullopt;
  DerElement element{tag, m_rest.subspan(header->size), m_rest};
  m_rest = {};
  return element;
}

}  // namespace platform::crypt
