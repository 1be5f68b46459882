// The run-time library's byte streams: the stream helpers, file streams over
// the platform's shared files, and memory streams.
#include "frame/streams.h"

#include <algorithm>
#include <cstring>

#include "frame/io_errors.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock {

bool FileExists(std::string_view APath) {
  const DWORD attributes = platform::sys::GetFileAttributes(APath);
  return attributes != platform::sys::INVALID_FILE_ATTRIBUTES &&
         (attributes & platform::sys::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

namespace sys = platform::sys;

// The largest block CopyFrom moves at once.
constexpr std::int64_t kCopyBlock = 0xF000;

DWORD ShareOf(ShareMode share) {
  switch (share) {
    case ShareMode::Compat:
    case ShareMode::Exclusive:
      return 0;
    case ShareMode::DenyWrite:
      return sys::FILE_SHARE_READ;
    case ShareMode::DenyRead:
      return sys::FILE_SHARE_WRITE;
    case ShareMode::DenyNone:
      break;
  }
  return sys::FILE_SHARE_READ | sys::FILE_SHARE_WRITE;
}

DWORD AccessOf(FileMode mode) {
  switch (mode) {
    case FileMode::OpenRead:
      return sys::GENERIC_READ;
    case FileMode::OpenWrite:
      return sys::GENERIC_WRITE;
    case FileMode::Create:
    case FileMode::OpenReadWrite:
      break;
  }
  return sys::GENERIC_READ | sys::GENERIC_WRITE;
}

// "Cannot open file "%s". %s" and its kin, for the thread's last error.
std::string FileErrorText(const char* action, const std::string& path) {
  const std::string reason = sys::SysErrorMessage(GetLastError());
  return "Cannot " + std::string(action) + " file \"" + sys::FullPathName(path) + "\". " + reason;
}

}  // namespace

DWORD PlatformSeekOrigin(SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning:
      return sys::FILE_BEGIN;
    case SeekOrigin::Current:
      return sys::FILE_CURRENT;
    case SeekOrigin::End:
      break;
  }
  return sys::FILE_END;
}

std::int64_t SeekTarget(std::int64_t position, std::int64_t size, std::int64_t offset,
                        SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Beginning:
      return offset;
    case SeekOrigin::Current:
      return position + offset;
    case SeekOrigin::End:
      break;
  }
  return size + offset;
}

std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, SeekOrigin::Current);
  const std::int64_t size = Seek(0, SeekOrigin::End);
  Seek(position, SeekOrigin::Beginning);
  return size;
}

void TStream::ReadBuffer(std::span<std::uint8_t> buffer) {
  if (!buffer.empty() && Read(buffer) != buffer.size()) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(std::span<const std::uint8_t> buffer) {
  if (!buffer.empty() && Write(buffer) != buffer.size()) throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kCopyBlock)));
  for (std::int64_t left = count; left > 0;) {
    const auto span = std::span(block).first(static_cast<std::size_t>(std::min(left, kCopyBlock)));
    source.ReadBuffer(span);
    WriteBuffer(span);
    left -= static_cast<std::int64_t>(span.size());
  }
  return count;
}

TFileStream::TFileStream(const std::string& path, FileMode mode, ShareMode share)
    : m_file_name(path) {
  const bool creating = mode == FileMode::Create;
  m_file = sys::File::Open(path, AccessOf(mode), ShareOf(share),
                           creating ? sys::CREATE_ALWAYS : sys::OPEN_EXISTING);
  if (m_file.IsOpen()) return;
  if (creating) throw EFCreateError(FileErrorText("create", path), GetLastError());
  throw EFOpenError(FileErrorText("open", path));
}

std::optional<TFileStream> TFileStream::ReadExisting(const std::string& path, ShareMode share) {
  sys::File file =
      sys::File::Open(path, AccessOf(FileMode::OpenRead), ShareOf(share), sys::OPEN_EXISTING);
  if (file.IsOpen()) return TFileStream(path, std::move(file));
  const DWORD code = GetLastError();
  if (!FileExists(path)) return std::nullopt;
  SetLastError(code);
  throw EFOpenError(FileErrorText("open", path));
}

std::size_t TPlatformFileStream::Read(std::span<std::uint8_t> buffer) {
  const auto count = PlatformFile().Read(buffer);
  if (!count) throw EReadError("Stream read error");
  return *count;
}

std::size_t TPlatformFileStream::Write(std::span<const std::uint8_t> buffer) {
  return PlatformFile().Write(buffer) ? buffer.size() : 0;
}

std::int64_t TPlatformFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return PlatformFile().Seek(offset, PlatformSeekOrigin(origin)).value_or(-1);
}

std::int64_t TFileStream::Size() {
  if (const auto size = m_file.Size()) return *size;
  return TStream::Size();
}

void TFileStream::SetSize(std::int64_t size) {
  if (!m_file.Seek(size, sys::FILE_BEGIN) || !m_file.SetEndOfFile()) RaiseLastInOutError();
}

std::size_t TMemoryStream::Read(std::span<std::uint8_t> buffer) {
  const auto size = static_cast<std::int64_t>(m_bytes.size());
  if (m_position < 0 || m_position >= size) return 0;
  const auto count = static_cast<std::size_t>(
      std::min(size - m_position, static_cast<std::int64_t>(buffer.size())));
  std::memcpy(buffer.data(), m_bytes.data() + m_position, count);
  m_position += static_cast<std::int64_t>(count);
  return count;
}

std::size_t TMemoryStream::Write(std::span<const std::uint8_t> buffer) {
  if (m_position < 0) return 0;
  const auto end = static_cast<std::size_t>(m_position) + buffer.size();
  if (end > m_bytes.size()) m_bytes.resize(end);
  std::copy(buffer.begin(), buffer.end(), m_bytes.begin() + m_position);
  m_position = static_cast<std::int64_t>(end);
  return buffer.size();
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  m_position = SeekTarget(m_position, static_cast<std::int64_t>(m_bytes.size()), offset, origin);
  return m_position;
}

void TMemoryStream::SetSize(std::int64_t size) {
  m_bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  m_position = std::min(m_position, Size());
}

}  // namespace varnock
