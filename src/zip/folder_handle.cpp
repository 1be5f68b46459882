// Folder descriptors.
#include "zip/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "frame/io_errors.h"
#include "frame/replacing_file.h"
#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"

namespace varnock::zip_internal {

namespace {

namespace sys = platform::sys;

[[noreturn]] void RaiseInOut(int error) {
  SetLastError(sys::Win32ErrorFromErrno(error));
  RaiseLastInOutError();
}

}  // namespace

FolderHandle FolderHandle::Open(const std::string& path, const std::string& shown) {
  const int fd = ::open(sys::NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseCannotCreate(shown, sys::Win32ErrorFromErrno(errno));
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

}  // namespace varnock::zip_internal
