// Raw deflate of a whole buffer through libdeflate.
#include "zip/whole_deflater.h"

#include <libdeflate.h>

#include "frame/errors.h"

namespace varnock::zip_internal {

namespace {

// libdeflate's scale matches zlib's from 0 to 9; zlib's default is 6.
constexpr int kZlibDefaultLevel = 6;

}  // namespace

void WholeDeflater::Free::operator()(libdeflate_compressor* compressor) const {
  libdeflate_free_compressor(compressor);
}

WholeDeflater::WholeDeflater(int level)
    : m_compressor(libdeflate_alloc_compressor(level < 0 ? kZlibDefaultLevel : level)) {
  if (!m_compressor) throw Exception("Error");
}

void WholeDeflater::Compress(std::span<const std::uint8_t> input,
                             std::vector<std::uint8_t>& output) {
  const std::size_t start = output.size();
  output.resize(start + libdeflate_deflate_compress_bound(m_compressor.get(), input.size()));
  const std::size_t produced = libdeflate_deflate_compress(
      m_compressor.get(), input.data(), input.size(), output.data() + start, output.size() - start);
  // Within the bound the compressor always succeeds.
  if (produced == 0) throw Exception("Error");
  output.resize(start + produced);
}

}  // namespace varnock::zip_internal
