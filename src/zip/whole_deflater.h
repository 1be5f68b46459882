// Raw deflate of a whole buffer in one call through libdeflate: faster than
// zlib's stream at the same level, with smaller output, but all the input and
// room for all the output must be in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct libdeflate_compressor;

namespace varnock::zip_internal {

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

}  // namespace varnock::zip_internal
