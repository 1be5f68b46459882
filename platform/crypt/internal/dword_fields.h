// The little-endian DWORD fields of the system's binary records (serialized
// stores, key-provider properties), written and read in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/windows_types.h"

namespace platform::crypt::internal {

// Appends `value` as four little-endian bytes.
inline void AppendDword(std::vector<std::uint8_t>& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The little-endian DWORD at `offset`; the caller has checked that four
// bytes are there.
inline DWORD DwordAt(std::span<const std::uint8_t> octets, std::size_t offset) {
  return static_cast<DWORD>(octets[offset]) | static_cast<DWORD>(octets[offset + 1]) << 8 |
         static_cast<DWORD>(octets[offset + 2]) << 16 |
         static_cast<DWORD>(octets[offset + 3]) << 24;
}

}  // namespace platform::crypt::internal
