// Folder descriptors and temporary files renamed over their targets.
#include "zip/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "frame/io_errors.h"
#include "frame/random.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_messages.h"

namespace varnock::zip_internal {

namespace {

namespace sys = platform::sys;

// Attempts at a free temporary name before the clash is reported.
constexpr int kNameAttempts = 16;

[[noreturn]] void RaiseCannotCreate(const std::string& shown, int error) {
  throw EFCreateError("Cannot create file \"" + sys::FullPathName(sys::NativePath(shown)) + "\". " +
                      sys::SysErrorMessage(sys::Win32ErrorFromErrno(error)));
}

[[noreturn]] void RaiseInOut(int error) {
  SetLastError(sys::Win32ErrorFromErrno(error));
  RaiseLastInOutError();
}

std::string TemporaryName() {
  char name[32];
  std::snprintf(name, sizeof name, ".zip-%08X.tmp", Random(0xFFFFFFFF));
  return name;
}

}  // namespace

FolderHandle FolderHandle::Open(const std::string& path, const std::string& shown) {
  const int fd = ::open(sys::NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseCannotCreate(shown, errno);
  return FolderHandle(fd);
}

FolderHandle::~FolderHandle() {
  if (m_fd >= 0) ::close(m_fd);
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  std::swap(m_fd, other.m_fd);
  return *this;
}

std::optional<FolderHandle> FolderHandle::Child(const std::string& name) const {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(m_fd, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(m_fd, name.c_str(), 0777) != 0 && errno != EEXIST) RaiseInOut(errno);
    fd = ::openat(m_fd, name.c_str(), kFlags);
  }
  if (fd >= 0) return FolderHandle(fd);
  const int error = errno;
  struct stat status {};
  if (::fstatat(m_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    return std::nullopt;
  }
  RaiseInOut(error);
}

bool FolderHandle::Holds(const std::string& name) const {
  struct stat status {};
  return ::fstatat(m_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void FolderHandle::CreateEmptyFileIfMissing(const std::string& name) const {
  const int fd =
      ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
}

std::uint64_t FolderHandle::FreeSpace() const {
  struct statvfs status {};
  if (::fstatvfs(m_fd, &status) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

TemporaryFile::TemporaryFile(const FolderHandle& folder, std::string target, std::string shown,
                             Naming naming)
    : m_folder(folder.Descriptor()), m_target(std::move(target)), m_shown(std::move(shown)) {
  if (naming == Naming::None) {
    m_fd = ::openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // File systems without unnamed files get a named one.
    if (m_fd >= 0) return;
  }
  if (!CreateNamed()) RaiseCannotCreate(m_shown, errno);
}

bool TemporaryFile::CreateNamed() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    m_name = TemporaryName();
    m_fd = ::openat(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0666);
    if (m_fd >= 0) return true;
    if (errno != EEXIST) break;
  }
  m_name.clear();
  return false;
}

TemporaryFile::~TemporaryFile() {
  Close();
  if (!m_committed && !m_name.empty()) ::unlinkat(m_folder, m_name.c_str(), 0);
}

std::size_t TemporaryFile::Read(std::span<std::uint8_t> /*buffer*/) {
  return 0;
}

std::size_t TemporaryFile::Write(std::span<const std::uint8_t> buffer) {
  std::size_t written = 0;
  while (m_fd >= 0 && written < buffer.size()) {
    const ssize_t result = ::write(m_fd, buffer.data() + written, buffer.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) break;
    written += static_cast<std::size_t>(result);
  }
  return written;
}

std::int64_t TemporaryFile::Seek(std::int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::Beginning ? SEEK_SET
                     : origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  return m_fd < 0 ? -1 : ::lseek(m_fd, offset, whence);
}

void TemporaryFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void TemporaryFile::Commit() {
  if (m_name.empty()) {
    // An unnamed file is linked in by its descriptor's path; over a target
    // that exists it is linked under a name of its own and renamed.
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (::linkat(AT_FDCWD, self.c_str(), m_folder, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      Close();
      m_committed = true;
      return;
    }
    if (errno != EEXIST) RaiseCannotCreate(m_shown, errno);
    for (int attempt = 0; attempt < kNameAttempts && m_name.empty(); ++attempt) {
      std::string name = TemporaryName();
      if (::linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        m_name = std::move(name);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (m_name.empty()) RaiseCannotCreate(m_shown, errno);
  }
  Close();
  if (::renameat(m_folder, m_name.c_str(), m_folder, m_target.c_str()) != 0) {
    RaiseCannotCreate(m_shown, errno);
  }
  m_committed = true;
}

}  // namespace varnock::zip_internal
