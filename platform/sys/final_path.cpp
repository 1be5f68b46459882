// Final paths through realpath(3), links by lstat(2), files by stat(2).
#include "platform/sys/final_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/sys/file_system.h"
#include "platform/sys/last_error.h"

namespace platform::sys {

std::optional<std::string> FinalPathName(std::string_view path) {
  const auto native = SystemPath(path);
  if (!native) return std::nullopt;
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(native->c_str(), nullptr),
                                                             &std::free);
  if (!resolved) {
    SetLastError(Win32ErrorFromErrno(errno));
    return std::nullopt;
  }
  return std::string(resolved.get());
}

bool IsSymbolicLink(std::string_view path) {
  const auto native = SystemPath(path);
  struct stat status {};
  return native && ::lstat(native->c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool IsSameFile(std::string_view first, std::string_view second) {
  const auto first_native = SystemPath(first);
  const auto second_native = SystemPath(second);
  struct stat one {};
  struct stat other {};
  return first_native && second_native && ::stat(first_native->c_str(), &one) == 0 &&
         ::stat(second_native->c_str(), &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

bool IsSameOrBelow(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  if (path.size() == folder.size()) return true;
  return folder.ends_with('/') || path[folder.size()] == '/';
}

}  // namespace platform::sys
