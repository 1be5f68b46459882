// zlib and libdeflate, loaded by name when an archive first needs one
// rather than with the library: most calls never touch an archive. Their
// entry points that the archives call; each library stays loaded for the
// rest of the process, as one linked in would.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

namespace varnock::zip_internal {

struct ZlibLibrary {
  decltype(&deflateInit2_) deflate_init2;  // through DeflateInit2 below
  decltype(&deflateSetDictionary) deflate_set_dictionary;
  decltype(&::deflate) deflate;
  decltype(&deflateReset) deflate_reset;
  decltype(&deflateEnd) deflate_end;
  decltype(&inflateInit2_) inflate_init2;  // through InflateInit2 below
  decltype(&::inflate) inflate;
  decltype(&inflateReset) inflate_reset;
  decltype(&inflateEnd) inflate_end;
  decltype(&::crc32_combine) crc32_combine;
};

struct LibdeflateLibrary {
  decltype(&libdeflate_alloc_compressor) alloc_compressor;
  decltype(&libdeflate_deflate_compress_bound) deflate_compress_bound;
  decltype(&libdeflate_deflate_compress) deflate_compress;
  decltype(&libdeflate_free_compressor) free_compressor;
  decltype(&libdeflate_alloc_decompressor) alloc_decompressor;
  decltype(&libdeflate_deflate_decompress_ex) deflate_decompress_ex;
  decltype(&libdeflate_free_decompressor) free_decompressor;
  decltype(&libdeflate_crc32) crc32;
};

// The entry points, the library loaded on the first call; raise Exception
// with the loader's reason when it cannot be.
const ZlibLibrary& Zlib();
const LibdeflateLibrary& Libdeflate();

// deflateInit2 and inflateInit2, which zlib.h defines as macros over the
// entry points with the header's version and stream size.
int DeflateInit2(z_stream* stream, int level, int method, int window_bits, int memory_level,
                 int strategy);
int InflateInit2(z_stream* stream, int window_bits);

}  // namespace varnock::zip_internal
