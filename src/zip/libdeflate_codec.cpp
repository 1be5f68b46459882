// Whole-buffer deflate and inflate, and CRC-32, through libdeflate.
#include "zip/libdeflate_codec.h"

#include "frame/errors.h"
#include "zip/compression_libraries.h"

namespace varnock::zip_internal {

namespace {

// libdeflate's scale matches zlib's from 0 to 9; zlib's default is 6.
constexpr int kZlibDefaultLevel = 6;

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  return Libdeflate().crc32(crc, bytes.data(), bytes.size());
}

void WholeDeflater::Free::operator()(libdeflate_compressor* compressor) const {
  Libdeflate().free_compressor(compressor);
}

WholeDeflater::WholeDeflater(int level)
    : m_compressor(Libdeflate().alloc_compressor(level < 0 ? kZlibDefaultLevel : level)) {
  if (!m_compressor) throw Exception("Error");
}

void WholeDeflater::Compress(std::span<const std::uint8_t> input,
                             std::vector<std::uint8_t>& output) {
  const std::size_t start = output.size();
  output.resize(start + Libdeflate().deflate_compress_bound(m_compressor.get(), input.size()));
  const std::size_t produced = Libdeflate().deflate_compress(
      m_compressor.get(), input.data(), input.size(), output.data() + start, output.size() - start);
  // Within the bound the compressor always succeeds.
  if (produced == 0) throw Exception("Error");
  output.resize(start + produced);
}

void WholeInflater::Free::operator()(libdeflate_decompressor* decompressor) const {
  Libdeflate().free_decompressor(decompressor);
}

WholeInflater::WholeInflater() : m_decompressor(Libdeflate().alloc_decompressor()) {
  if (!m_decompressor) throw Exception("Error");
}

std::optional<std::size_t> WholeInflater::Inflate(std::span<const std::uint8_t> input,
                                                  std::span<std::uint8_t> output) {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  if (Libdeflate().deflate_decompress_ex(m_decompressor.get(), input.data(), input.size(),
                                         output.data(), output.size(), &consumed,
                                         &produced) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  return produced;
}

}  // namespace varnock::zip_internal
