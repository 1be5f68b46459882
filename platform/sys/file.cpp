// Open files with the Windows access, sharing and creation rules, kept with
// flock(2) so that they hold between handles of one process too.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/base/error_codes.h"
#include "platform/sys/file_system.h"
#include "platform/sys/internal/path_errors.h"
#include "platform/sys/last_error.h"
#include "platform/sys/read_progress.h"

namespace platform::sys {
namespace {

bool Fail(DWORD code) {
  SetLastError(code);
  return false;
}

// The flock(2) mode standing for a handle's access and sharing: exclusive
// when the handle forbids nearly every other open.
int LockFor(DWORD access, DWORD share) {
  const bool writing = (access & GENERIC_WRITE) != 0;
  const bool exclusive =
      (share & FILE_SHARE_READ) == 0 || (writing && (share & FILE_SHARE_WRITE) == 0);
  return (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
}

}  // namespace

File File::Open(std::string_view path, DWORD access, DWORD share, DWORD creation) {
  const auto judged = SystemPath(path);
  if (!judged) return {};
  const std::string& native = *judged;
  const bool reading = (access & GENERIC_READ) != 0;
  const bool writing = (access & GENERIC_WRITE) != 0;
  const bool truncating = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  int flags = O_CLOEXEC | (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY);
  switch (creation) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      break;
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return {};
  }
  if (truncating && !writing) {
    Fail(ERROR_INVALID_PARAMETER);
    return {};
  }

  // Never O_TRUNC: an existing file is cut only once its lock is held.
  int fd = -1;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) {
      Fail(ERROR_FILE_EXISTS);
    } else {
      internal::FailForPath(native);
    }
    return {};
  }
  File file(fd, access);

  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    FailWithErrno();
    return {};
  }
  if (!S_ISREG(status.st_mode)) file.m_position.reset();
  file.m_mode_at_open = status.st_mode & 07777;
  if (S_ISDIR(status.st_mode) || (writing && (status.st_mode & S_IWUSR) == 0)) {
    Fail(ERROR_ACCESS_DENIED);
    return {};
  }
  int locked = -1;
  do {
    locked = ::flock(fd, LockFor(access, share));
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    FailWithErrno();
    return {};
  }
  // Devices (a terminal, /dev/null) have no content to cut.
  if (truncating && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0) {
    FailWithErrno();
    return {};
  }
  if (!writing && S_ISREG(status.st_mode)) {
    file.m_unread = static_cast<std::uint64_t>(status.st_size);
    internal::CountFileToRead(file.m_unread);
  }
  return file;
}

File File::CreateTemporary(std::string_view folder) {
  const auto judged = SystemPath(folder);
  if (!judged) return {};
  const std::string& native = *judged;
  int fd = -1;
  do {
    fd = ::open(native.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    // File systems without unnamed files get a named one, unlinked at once.
    std::string name = native + (native.ends_with('/') ? "" : "/") + "varnock.XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    internal::FailForPath(native);
    return {};
  }
  return File(fd, GENERIC_READ | GENERIC_WRITE);
}

File::~File() {
  Close();
}

File::File(File&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_access(other.m_access),
      m_unread(std::exchange(other.m_unread, 0)),
      m_position(other.m_position),
      m_mode_at_open(other.m_mode_at_open) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::move(other.m_fd);
    m_access = other.m_access;
    m_unread = std::exchange(other.m_unread, 0);
    m_position = other.m_position;
    m_mode_at_open = other.m_mode_at_open;
  }
  return *this;
}

bool File::Allows(DWORD access) const {
  if (!m_fd.IsOpen()) return Fail(ERROR_INVALID_HANDLE);
  return (m_access & access) == access || Fail(ERROR_ACCESS_DENIED);
}

void File::Close() {
  m_fd.Close();
  internal::CountUnreadAtClose(m_unread);
  m_unread = 0;
}

std::optional<std::size_t> File::Read(std::span<std::uint8_t> buffer) {
  if (!Allows(GENERIC_READ)) return std::nullopt;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = ::read(m_fd.Get(), buffer.data() + done, buffer.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      FailWithErrno();
      Advance(done);
      return std::nullopt;
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  Advance(done);
  const std::uint64_t counted = std::min<std::uint64_t>(done, m_unread);
  m_unread -= counted;
  internal::CountBytesRead(counted);
  return done;
}

bool File::Write(std::span<const std::uint8_t> buffer) {
  if (!Allows(GENERIC_WRITE)) return false;
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = ::write(m_fd.Get(), buffer.data() + done, buffer.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      Advance(done);
      return FailWithErrno();
    }
    done += static_cast<std::size_t>(count);
  }
  Advance(done);
  return true;
}

std::optional<std::int64_t> File::Size() const {
  struct stat status {};
  if (::fstat(m_fd.Get(), &status) != 0) {
    FailWithErrno();
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    Fail(ERROR_INVALID_FUNCTION);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(status.st_size);
}

std::optional<std::int64_t> File::Seek(std::int64_t offset, DWORD origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case FILE_END:
      whence = SEEK_END;
      break;
    default:
      Fail(ERROR_INVALID_PARAMETER);
      return std::nullopt;
  }
  if (whence == SEEK_CUR && offset == 0 && m_position && m_fd.IsOpen()) return *m_position;
  const off_t position = ::lseek(m_fd.Get(), static_cast<off_t>(offset), whence);
  if (position < 0) {
    // With a valid origin, the only invalid argument left is a position
    // before the beginning.
    if (errno == EINVAL) {
      Fail(ERROR_NEGATIVE_SEEK);
    } else {
      FailWithErrno();
    }
    return std::nullopt;
  }
  if (m_position) m_position = static_cast<std::int64_t>(position);
  return static_cast<std::int64_t>(position);
}

void File::Advance(std::size_t count) {
  if (m_position) *m_position += static_cast<std::int64_t>(count);
}

bool File::SetEndOfFile() {
  if (!Allows(GENERIC_WRITE)) return false;
  const off_t position = ::lseek(m_fd.Get(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(m_fd.Get(), position) != 0) return FailWithErrno();
  return true;
}

}  // namespace platform::sys
