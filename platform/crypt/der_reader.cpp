// The bounds-checked DER element reader.
#include "platform/crypt/internal/der_reader.h"

#include <cstddef>

namespace platform::crypt::internal {

std::optional<DerElement> DerReader::Next() {
  if (m_rest.size() < 2) return std::nullopt;
  const std::uint8_t tag = m_rest[0];
  if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-octet tags do not occur here
  std::size_t length = m_rest[1];
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t octets = length & 0x7F;
    if (octets == 0 || octets > 4 || m_rest.size() < 2 + octets) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | m_rest[2 + i];
    header += octets;
  }
  if (m_rest.size() - header < length) return std::nullopt;
  DerElement element{tag, m_rest.subspan(header, length), m_rest.first(header + length)};
  m_rest = m_rest.subspan(header + length);
  return element;
}

std::optional<DerElement> DerReader::Next(std::uint8_t tag) {
  if (m_rest.empty() || m_rest[0] != tag) return std::nullopt;
  return Next();
}

}  // namespace platform::crypt::internal
