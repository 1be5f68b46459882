// Reading and writing little-endian record fields.
#include "zip/le_cursor.h"

namespace varnock::zip_internal {

std::span<const std::uint8_t> LittleEndianReader::Take(std::size_t count) {
  if (!m_ok || count > Remaining()) {
    m_ok = false;
    return {};
  }
  const auto taken = m_bytes.subspan(m_position, count);
  m_position += count;
  return taken;
}

std::uint8_t LittleEndianReader::U8() {
  const auto bytes = Take(1);
  return bytes.empty() ? 0 : bytes[0];
}

std::uint16_t LittleEndianReader::U16() {
  const auto bytes = Take(2);
  if (bytes.empty()) return 0;
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t LittleEndianReader::U32() {
  const auto bytes = Take(4);
  if (bytes.empty()) return 0;
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::uint64_t LittleEndianReader::U64() {
  std::uint64_t value = 0;
  const auto bytes = Take(8);
  for (std::size_t i = bytes.size(); i > 0; --i) value = (value << 8) | bytes[i - 1];
  return value;
}

void LittleEndianWriter::U16(std::uint16_t value) {
  m_bytes.push_back(static_cast<std::uint8_t>(value));
  m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void LittleEndianWriter::U32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    m_bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void LittleEndianWriter::Text(std::string_view text) {
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
}

}  // namespace varnock::zip_internal
