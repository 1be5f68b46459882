// What the fuzz targets share: one temporary profile for the whole run (so
// that nothing a target does reaches the real home), and files made from
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/temporary_profile.h"

namespace varnock::fuzz {

// The profile every input of this process runs in, made on first use.
testing::TemporaryProfile& Profile();

// Writes the octets to the file, replacing what is there; aborts when it
// cannot, since an input that never reaches the parser proves nothing.
void WriteInput(const std::string& path, std::span<const std::uint8_t> octets);

// Takes the input apart: a leading selector octet, then the rest.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_octets(data, size) {}
  // The first octet (0 when there is none), taken off the input.
  std::uint8_t TakeByte();
  // The octets up to the first NUL (or all of them), taken off with the NUL.
  std::string_view TakeText();
  std::span<const std::uint8_t> Rest() const { return m_octets; }

 private:
  std::span<const std::uint8_t> m_octets;
};

}  // namespace varnock::fuzz

// libFuzzer's entry point, which every target defines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
