// Raw deflate and inflate of whole buffers in one call, and CRC-32, through
// libdeflate: faster than zlib's streams (and its deflate output smaller at
// the same level), but all the input and room for all the output must be in
// memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace varnock::zip_internal {

// `crc` carried on over `bytes` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

class WholeDeflater {
 public:
  // At `level` on zlib's scale (-1 its default, 0 to 9). Raises "Error"
  // when the compressor cannot be had.
  explicit WholeDeflater(int level);

  // Appends the raw deflate data of `input` to `output`.
  void Compress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output);

 private:
  struct Free {
    void operator()(libdeflate_compressor* compressor) const;
  };
  std::unique_ptr<libdeflate_compressor, Free> m_compressor;
};

class WholeInflater {
 public:
  // Raises "Error" when the decompressor cannot be had.
  WholeInflater();

  // Inflates the raw deflate data at the start of `input` into `output`;
  // the size it came to, or nothing when the data is not valid, ends
  // beyond `input` or inflates to more than `output` holds.
  std::optional<std::size_t> Inflate(std::span<const std::uint8_t> input,
                                     std::span<std::uint8_t> output);

 private:
  struct Free {
    void operator()(libdeflate_decompressor* decompressor) const;
  };
  std::unique_ptr<libdeflate_decompressor, Free> m_decompressor;
};

}  // namespace varnock::zip_internal
