// Reads of an archive file through a window of its bytes kept in memory, so
// that the many small records of an archive (directory records, local
// headers, small entries' data) cost one read of the file per window rather
// than one or more each. Reads as large as the window go to the file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "frame/streams.h"

namespace varnock::zip_internal {

class ReadWindow final : public TStream {
 public:
  // Reads `file`, which outlives this object.
  explicit ReadWindow(TStream& file);
  ReadWindow(const ReadWindow&) = delete;
  ReadWindow& operator=(const ReadWindow&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // Reads only: writes go to the file itself, followed by Drop.
  std::size_t Write(std::span<const std::uint8_t> buffer) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override;

  // Forgets what was read, for the file has been written since.
  void Drop();

 private:
  TStream& m_file;
  std::unique_ptr<std::uint8_t[]> m_bytes;
  std::int64_t m_start = 0;  // where in the file the window's bytes come from
  std::size_t m_length = 0;
  std::int64_t m_position = 0;
  std::int64_t m_size = -1;  // the file's, once asked for
};

}  // namespace varnock::zip_internal
