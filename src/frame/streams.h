// Byte streams of the run-time library: an abstract stream with read, write
// and seek, a file stream over the platform's files, and a memory stream.
//
// Read and Write move as many bytes as they can and return the count; a
// file that cannot be read raises "Stream read error" rather than look ended.
// ReadBuffer and WriteBuffer raise "Stream read error" / "Stream write error"
// when fewer bytes move. Opening or creating a file raises
// "Cannot open file "%s". %s" / "Cannot create file "%s". %s" with the full
// path and the system's message for the platform's error code.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/errors.h"
#include "platform/sys/file_system.h"

namespace varnock {

// True when the path names an existing file (not a folder).
bool FileExists(std::string_view APath);

enum class SeekOrigin { Beginning, Current, End };
// The platform file's origin (sys::FILE_BEGIN ...) for a stream's.
DWORD PlatformSeekOrigin(SeekOrigin origin);
// Where a seek lands in a stream held in memory, from its position and size.
std::int64_t SeekTarget(std::int64_t position, std::int64_t size, std::int64_t offset,
                        SeekOrigin origin);

class TStream {
 public:
  virtual ~TStream() = default;

  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  virtual std::size_t Write(std::span<const std::uint8_t> buffer) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Beginning); }
  // Derived from seeking to the end and back.
  virtual std::int64_t Size();

  void ReadBuffer(std::span<std::uint8_t> buffer);
  void WriteBuffer(std::span<const std::uint8_t> buffer);
  // Copies `count` bytes from the source's position (0 or less: the whole
  // source from its beginning); returns the count copied. Raises the read or
  // write error when the source ends early or the copy cannot be written.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// How a file stream opens its file, and what it lets others do meanwhile.
enum class FileMode { Create, OpenRead, OpenWrite, OpenReadWrite };
enum class ShareMode { Compat, Exclusive, DenyWrite, DenyRead, DenyNone };

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// Keeps the platform's code of the failure beside its text, for the members
// that answer a code.
class EFCreateError : public EStreamError {
 public:
  EFCreateError(std::string message, DWORD error_code)
      : EStreamError(std::move(message)), m_error_code(error_code) {}
  DWORD ErrorCode() const { return m_error_code; }

 private:
  DWORD m_error_code;
};
class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A platform file as a stream, whichever owns it. Read gives the count read,
// short only at the file's end, and raises EReadError when the file cannot be
// read; Write gives 0 when it cannot be written; Seek -1 when the position
// cannot be set.
class TPlatformFileStream : public TStream {
 public:
  std::size_t Read(std::span<std::uint8_t> buffer) final;
  std::size_t Write(std::span<const std::uint8_t> buffer) final;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) final;

 protected:
  virtual platform::sys::File& PlatformFile() = 0;
};

// A file as a stream. Create replaces an existing file (or makes a new one)
// for reading and writing; the Open modes need an existing file. Compat and
// Exclusive let no other handle open the file meanwhile.
class TFileStream final : public TPlatformFileStream {
 public:
  // Raises EFCreateError (Create) or EFOpenError when the file cannot be had.
  TFileStream(const std::string& path, FileMode mode, ShareMode share = ShareMode::Compat);
  // The file at `path`, already open.
  TFileStream(const std::string& path, platform::sys::File file)
      : m_file_name(path), m_file(std::move(file)) {}
  // The existing file at `path` for reading only; none where FileExists
  // would say false (nothing there, or a folder), found out by the open
  // itself. Raises EFOpenError when the file is there but cannot be opened.
  static std::optional<TFileStream> ReadExisting(const std::string& path, ShareMode share);
  TFileStream(TFileStream&&) noexcept = default;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // A regular file's size is asked of the system rather than found by
  // seeking to the end and back: three calls less for every file read.
  std::int64_t Size() override;
  // Cuts or extends the file to `size` bytes; raises EInOutError on failure.
  void SetSize(std::int64_t size);
  const std::string& FileName() const { return m_file_name; }
  // The open file, taken out of the stream, which is closed from then on;
  // the file keeps its sharing for as long as it stays open.
  platform::sys::File Release() && { return std::move(m_file); }

 private:
  platform::sys::File& PlatformFile() override { return m_file; }

  std::string m_file_name;
  platform::sys::File m_file;
};

// Bytes in memory as a stream. The position may be set anywhere; reading
// beyond the end gives nothing, writing beyond it fills the gap with zeros,
// and at a negative position nothing moves.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::size_t Write(std::span<const std::uint8_t> buffer) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(m_bytes.size()); }
  // Cuts or extends (with zeros) to `size` bytes; a position beyond the new
  // end moves to it.
  void SetSize(std::int64_t size);

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::int64_t m_position = 0;
};

}  // namespace varnock
