// A window of an archive's bytes in memory.
#include "zip/read_window.h"

#include <algorithm>
#include <cstring>

namespace varnock::zip_internal {

namespace {

constexpr std::size_t kWindowSize = 256 * 1024;

}  // namespace

ReadWindow::ReadWindow(TStream& file)
    : m_file(file), m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kWindowSize)) {}

std::size_t ReadWindow::Read(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  // Before the file's start there is nothing, as in the file itself.
  if (m_position < 0) return 0;
  while (done < buffer.size()) {
    if (m_position >= m_start && m_position < m_start + static_cast<std::int64_t>(m_length)) {
      const auto at = static_cast<std::size_t>(m_position - m_start);
      const std::size_t count = std::min(buffer.size() - done, m_length - at);
      std::memcpy(buffer.data() + done, m_bytes.get() + at, count);
      done += count;
      m_position += static_cast<std::int64_t>(count);
      continue;
    }
    m_file.SetPosition(m_position);
    if (buffer.size() - done >= kWindowSize) {
      const std::size_t got = m_file.Read(buffer.subspan(done));
      m_position += static_cast<std::int64_t>(got);
      return done + got;
    }
    m_start = m_position;
    m_length = m_file.Read(std::span(m_bytes.get(), kWindowSize));
    if (m_length == 0) break;
  }
  return done;
}

std::size_t ReadWindow::Write(std::span<const std::uint8_t> /*buffer*/) {
  return 0;
}

std::int64_t ReadWindow::Seek(std::int64_t offset, SeekOrigin origin) {
  m_position = SeekTarget(m_position, Size(), offset, origin);
  return m_position;
}

std::int64_t ReadWindow::Size() {
  if (m_size < 0) m_size = m_file.Size();
  return m_size;
}

void ReadWindow::Drop() {
  m_length = 0;
  m_size = -1;
}

}  // namespace varnock::zip_internal
