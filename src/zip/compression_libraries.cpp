// zlib and libdeflate loaded on first use.
#include "zip/compression_libraries.h"

#include <string>

#include "frame/errors.h"
#include "platform/sys/last_error.h"
#include "platform/sys/module.h"

namespace varnock::zip_internal {
namespace {

using platform::sys::ResolveSymbol;

[[noreturn]] void RaiseNotLoaded(const char* name) {
  throw Exception(std::string(name) + " cannot be loaded: " + platform::sys::LastErrorReason());
}

}  // namespace

const ZlibLibrary& Zlib() {
  static const ZlibLibrary library = [] {
    ZlibLibrary table{};
    void* handle = platform::sys::LoadResidentModule(VARNOCK_ZLIB_SONAME);
    const bool resolved =
        handle != nullptr && ResolveSymbol(handle, "deflateInit2_", table.deflate_init2) &&
        ResolveSymbol(handle, "deflateSetDictionary", table.deflate_set_dictionary) &&
        ResolveSymbol(handle, "deflate", table.deflate) &&
        ResolveSymbol(handle, "deflateReset", table.deflate_reset) &&
        ResolveSymbol(handle, "deflateEnd", table.deflate_end) &&
        ResolveSymbol(handle, "inflateInit2_", table.inflate_init2) &&
        ResolveSymbol(handle, "inflate", table.inflate) &&
        ResolveSymbol(handle, "inflateReset", table.inflate_reset) &&
        ResolveSymbol(handle, "inflateEnd", table.inflate_end) &&
        ResolveSymbol(handle, "crc32_combine", table.crc32_combine);
    if (!resolved) RaiseNotLoaded("zlib");
    return table;
  }();
  return library;
}

const LibdeflateLibrary& Libdeflate() {
  static const LibdeflateLibrary library = [] {
    LibdeflateLibrary table{};
    void* handle = platform::sys::LoadResidentModule(VARNOCK_LIBDEFLATE_SONAME);
    const bool resolved =
        handle != nullptr &&
        ResolveSymbol(handle, "libdeflate_alloc_compressor", table.alloc_compressor) &&
        ResolveSymbol(handle, "libdeflate_deflate_compress_bound", table.deflate_compress_bound) &&
        ResolveSymbol(handle, "libdeflate_deflate_compress", table.deflate_compress) &&
        ResolveSymbol(handle, "libdeflate_free_compressor", table.free_compressor) &&
        ResolveSymbol(handle, "libdeflate_alloc_decompressor", table.alloc_decompressor) &&
        ResolveSymbol(handle, "libdeflate_deflate_decompress_ex", table.deflate_decompress_ex) &&
        ResolveSymbol(handle, "libdeflate_free_decompressor", table.free_decompressor) &&
        ResolveSymbol(handle, "libdeflate_crc32", table.crc32);
    if (!resolved) RaiseNotLoaded("libdeflate");
    return table;
  }();
  return library;
}

int DeflateInit2(z_stream* stream, int level, int method, int window_bits, int memory_level,
                 int strategy) {
  return Zlib().deflate_init2(stream, level, method, window_bits, memory_level, strategy,
                              ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

int InflateInit2(z_stream* stream, int window_bits) {
  return Zlib().inflate_init2(stream, window_bits, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream)));
}

}  // namespace varnock::zip_internal
