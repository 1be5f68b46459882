// The one bounds-checked little-endian cursor through which every field of a
// ZIP record is read, and its writing counterpart. A read past the end
// returns zeros or nothing and sets a sticky failure that the caller checks
// once, after the last field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnock::zip_internal {

class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  // The next `count` bytes as they are.
  std::span<const std::uint8_t> Bytes(std::size_t count) { return Take(count); }

  // False once any read ran past the end.
  bool Ok() const { return m_ok; }
  std::size_t Remaining() const { return m_bytes.size() - m_position; }

 private:
  // The next `count` bytes, or an empty span and the failure.
  std::span<const std::uint8_t> Take(std::size_t count);

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_position = 0;
  bool m_ok = true;
};

// Appends little-endian fields to a byte buffer.
class LittleEndianWriter {
 public:
  void U8(std::uint8_t value) { m_bytes.push_back(value); }
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void Text(std::string_view text);

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace varnock::zip_internal
