// Folder descriptors.
#include "zip/folder_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <string>
#include <utility>

#include "frame/io_errors.h"
#include "frame/replacing_file.h"
#include "platform/base/error_codes.h"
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
  sys::Descriptor fd = sys::OpenFolder(path);
  if (!fd.IsOpen()) RaiseCannotCreate(shown, GetLastError());
  return FolderHandle(std::move(fd));
}

std::optional<FolderHandle> FolderHandle::Child(const std::string& name) const {
  sys::Descriptor folder = sys::OpenSubFolder(m_fd, name);
  if (!folder.IsOpen() && GetLastError() == ERROR_FILE_NOT_FOUND) {
    if (::mkdirat(m_fd.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) RaiseInOut(errno);
    folder = sys::OpenSubFolder(m_fd, name);
  }
  if (folder.IsOpen()) return FolderHandle(std::move(folder));
  struct stat status {};
  if (::fstatat(m_fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode)) {
    return std::nullopt;
  }
  RaiseLastInOutError();
}

bool FolderHandle::Holds(const std::string& name) const {
  struct stat status {};
  return ::fstatat(m_fd.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

void FolderHandle::CreateEmptyFileIfMissing(const std::string& name) const {
  const sys::Descriptor created(::openat(
      m_fd.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

std::uint64_t FolderHandle::FreeSpace() const {
  struct statvfs status {};
  if (::fstatvfs(m_fd.Get(), &status) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace varnock::zip_internal
