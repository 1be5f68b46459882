// Streaming raw deflate and inflate through zlib.
#include "zip/zlib_codec.h"

#include <array>

#include "frame/errors.h"
#include "zip/compression_libraries.h"

namespace varnock::zip_internal {

namespace {

// Negative window bits select raw deflate data in both directions.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kOutputPiece = 65536;

[[noreturn]] void RaiseZlibError() {
  throw Exception("Error");
}

Bytef* Input(std::span<const std::uint8_t> input) {
  // zlib's next_in is not const but is never written through.
  return const_cast<Bytef*>(input.data());
}

}  // namespace

RawDeflater::RawDeflater(int level) : m_stream(std::make_unique<z_stream>()) {
  if (DeflateInit2(m_stream.get(), level, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    m_stream.reset();
    RaiseZlibError();
  }
}

RawDeflater::~RawDeflater() {
  if (m_stream) Zlib().deflate_end(m_stream.get());
}

void RawDeflater::Reset() {
  if (Zlib().deflate_reset(m_stream.get()) != Z_OK) RaiseZlibError();
}

void RawDeflater::SetDictionary(std::span<const std::uint8_t> dictionary) {
  if (Zlib().deflate_set_dictionary(m_stream.get(), dictionary.data(),
                                    static_cast<uInt>(dictionary.size())) != Z_OK) {
    RaiseZlibError();
  }
}

void RawDeflater::Compress(std::span<const std::uint8_t> input, Flush flush, const ByteSink& sink) {
  std::array<std::uint8_t, kOutputPiece> output;
  m_stream->next_in = Input(input);
  m_stream->avail_in = static_cast<uInt>(input.size());
  const bool finish = flush == Flush::Finish;
  int result = Z_OK;
  do {
    m_stream->next_out = output.data();
    m_stream->avail_out = static_cast<uInt>(output.size());
    result = Zlib().deflate(m_stream.get(), finish ? Z_FINISH : Z_SYNC_FLUSH);
    if (result == Z_STREAM_ERROR) RaiseZlibError();
    const std::size_t produced = output.size() - m_stream->avail_out;
    if (produced != 0) sink(std::span(output.data(), produced));
  } while (m_stream->avail_out == 0 || (finish && result != Z_STREAM_END));
}

RawInflater::RawInflater() : m_stream(std::make_unique<z_stream>()) {
  if (InflateInit2(m_stream.get(), kRawWindowBits) != Z_OK) {
    m_stream.reset();
    RaiseZlibError();
  }
}

RawInflater::~RawInflater() {
  if (m_stream) Zlib().inflate_end(m_stream.get());
}

void RawInflater::Reset() {
  if (Zlib().inflate_reset(m_stream.get()) != Z_OK) RaiseZlibError();
  m_finished = false;
}

RawInflater::Status RawInflater::Inflate(std::span<const std::uint8_t> input,
                                         const ByteSink& sink) {
  if (m_finished) return Status::Finished;
  std::array<std::uint8_t, kOutputPiece> output;
  m_stream->next_in = Input(input);
  m_stream->avail_in = static_cast<uInt>(input.size());
  while (true) {
    m_stream->next_out = output.data();
    m_stream->avail_out = static_cast<uInt>(output.size());
    const int result = Zlib().inflate(m_stream.get(), Z_NO_FLUSH);
    const std::size_t produced = output.size() - m_stream->avail_out;
    if (produced != 0) sink(std::span(output.data(), produced));
    if (result == Z_STREAM_END) {
      m_finished = true;
      return Status::Finished;
    }
    if (result == Z_BUF_ERROR) return Status::NeedsInput;  // no progress possible
    if (result != Z_OK) RaiseZlibError();
    if (m_stream->avail_in == 0 && m_stream->avail_out != 0) return Status::NeedsInput;
  }
}

}  // namespace varnock::zip_internal
