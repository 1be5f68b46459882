// What the fuzz targets share: one temporary profile for the whole run (so
// that nothing a target does reaches the real home), and files made from
// the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temporary_profile.h"

namespace varnock::fuzz {

// The profile every input of this process runs in, made on first use.
testing::TemporaryProfile& Profile();

// Writes the octets to the file, replacing what is there; aborts when it
// cannot, since an input that never reaches the parser proves nothing.
void WriteInput(const std::string& path, std::span<const std::uint8_t> octets);

// The document the signature seeds sign, which the targets that check a
// signature against its document write beside it.
inline constexpr std::string_view kSignedDocument = "data";

// The request every time-stamp response input is taken as the answer to,
// and the seeds were made for: a GOST R 34.11-2012 (256) digest and a nonce.
inline constexpr std::string_view kTimeStampDigestOid = "1.2.643.7.1.1.2.2";
inline std::vector<std::uint8_t> TimeStampDigest() {
  return std::vector<std::uint8_t>(32, 0x5A);
}
inline std::vector<std::uint8_t> TimeStampNonce() {
  return {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
}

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
