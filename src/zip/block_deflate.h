// Deflating a long source on several threads: the data is cut into blocks,
// each deflated on its own with the 32 KiB before it as its dictionary and
// ended at a byte boundary (the last one finished), so that the pieces, in
// order, are one raw deflate stream, a few bytes per block longer than a
// single stream's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "zip/zlib_codec.h"

namespace varnock::zip_internal {

// Fills what it can of the buffer from the source and says how much; 0 at
// its end.
using ByteSource = std::function<std::size_t(std::span<std::uint8_t>)>;

struct DeflatedSource {
  std::uint32_t crc = 0;  // CRC-32 of what was read
  std::uint64_t size = 0;
};

// Long enough that the dictionary and the byte-boundary ending cost next to
// nothing (about 5 bytes a block), short enough to spread a few MiB over the
// threads.
constexpr std::size_t kDeflateBlockSize = 256 << 10;

// The processors this process may run on (its affinity), at least 1.
unsigned AvailableCores();

// Deflates all that `read` gives at `level` (zlib's scale) into one raw
// deflate stream, handed to `sink` in order; nothing at all for an empty
// source. With `threads` above 1 that many threads deflate while the
// caller reads and hands out; with 1 the caller does it all. `read` and
// `sink` are called on the caller's thread only; the first error raised by
// them or by a block's deflate is raised here, once every thread is done.
// Memory: twice `threads` blocks of input (and 32 KiB of dictionary each)
// and of their output.
DeflatedSource DeflateInBlocks(int level, unsigned threads, const ByteSource& read,
                               const ByteSink& sink);

}  // namespace varnock::zip_internal
