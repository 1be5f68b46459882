// Raw deflate and inflate (no zlib header, no Adler-32 trailer) through
// zlib, each a move-only owner of its zlib stream.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace varnock::zip_internal {

// Receives each piece of output as it is produced.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

class RawDeflater {
 public:
  // A deflate stream at `level` (-1 zlib's default, 0 to 9), window bits 15,
  // memory level 8, default strategy. Raises "Error" when zlib refuses.
  explicit RawDeflater(int level);
  ~RawDeflater();
  RawDeflater(RawDeflater&&) noexcept = default;
  RawDeflater& operator=(RawDeflater&&) noexcept = default;

  // How Compress leaves the stream: ended at a byte boundary with an empty
  // stored block, so that more deflate data may follow, or finished.
  enum class Flush { Sync, Finish };

  // Starts a new deflate stream at the same level, keeping the memory.
  void Reset();
  // Lets the next data refer back into `dictionary` (its last 32 KiB), as
  // though it had come just before in the same stream. Raises "Error" when
  // zlib refuses.
  void SetDictionary(std::span<const std::uint8_t> dictionary);
  // Compresses `input`, handing all its output to `sink`. Raises "Error"
  // when zlib reports a failure.
  void Compress(std::span<const std::uint8_t> input, Flush flush, const ByteSink& sink);

 private:
  std::unique_ptr<z_stream> m_stream;  // zlib's state points back at it: never moved itself
};

class RawInflater {
 public:
  enum class Status { NeedsInput, Finished };

  // Raises "Error" when zlib refuses.
  RawInflater();
  ~RawInflater();
  RawInflater(RawInflater&&) noexcept = default;
  RawInflater& operator=(RawInflater&&) noexcept = default;

  // Starts a new inflate stream, keeping the memory.
  void Reset();
  // Inflates `input`, handing the output to `sink`. Finished once the end of
  // the deflate data is reached (later input is ignored). Raises "Error" when
  // the data is not valid deflate data.
  Status Inflate(std::span<const std::uint8_t> input, const ByteSink& sink);

 private:
  std::unique_ptr<z_stream> m_stream;
  bool m_finished = false;
};

}  // namespace varnock::zip_internal
