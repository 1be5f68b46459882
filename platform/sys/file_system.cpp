// Windows attributes of Linux files, folders, their creation and removal,
// directory search with wildcards, and the shell's well-known folders.
#include "platform/sys/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/sys/internal/path_errors.h"
#include "platform/sys/last_error.h"

namespace platform::sys {
namespace {

// The folder holding `path` ("/" form): "." for a bare name.
std::string ParentOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The name's own part of a path, "" when it ends with a separator.
std::string_view LastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

DWORD AttributesOf(const struct stat& status, std::string_view name) {
  DWORD attributes = 0;
  if (S_ISDIR(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(status.st_mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  } else {
    attributes |= FILE_ATTRIBUTE_SYSTEM;
  }
  if ((status.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (name.starts_with('.') && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

// "*" and "?" wildcards, ASCII letters without case, iterative with one
// backtracking point per "*".
bool MatchesWildcards(std::string_view name, std::string_view mask) {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_name = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || base::AsciiUpper(mask[m]) == base::AsciiUpper(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

struct SearchEntry {
  std::string sort_key;
  FindData data;
};

}  // namespace

namespace internal {

bool FailForPath(const std::string& path) {
  const int error = errno;
  DWORD code = Win32ErrorFromErrno(error);
  if (error == ENOENT && !IsFolder(ParentOf(path))) code = ERROR_PATH_NOT_FOUND;
  SetLastError(code);
  return false;
}

bool IsWholeName(std::string_view name) {
  if (name.find('\0') == std::string_view::npos) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

}  // namespace internal

namespace {

// Sets the last error for a failed call on `name` relative to `folder`
// (AT_FDCWD: `name` is a path) and returns false. Below an open folder the
// folder itself is there, so a missing entry is only a missing file.
bool FailAt(int folder, const std::string& name) {
  return folder == AT_FDCWD ? internal::FailForPath(name) : FailWithErrno();
}

// RemoveDirectory of `name` relative to `folder` (AT_FDCWD for a path).
bool RemoveDirectoryAt(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailAt(folder, name);
  }
  if (!S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  if ((status.st_mode & S_IWUSR) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return FailAt(folder, name);
  return true;
}

// DeleteFile of `name` relative to `folder` (AT_FDCWD for a path).
bool DeleteFileAt(int folder, const std::string& name) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailAt(folder, name);
  }
  // A link is deleted itself, whatever it points to; its own mode says nothing.
  const bool read_only = !S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
  if (S_ISDIR(status.st_mode) || read_only) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::unlinkat(folder, name.c_str(), 0) != 0) return FailAt(folder, name);
  return true;
}

}  // namespace

std::string NativePath(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::optional<std::string> SystemPath(std::string_view path) {
  if (!internal::IsWholeName(path)) return std::nullopt;
  return NativePath(path);
}

DWORD GetFileAttributes(std::string_view path) {
  const auto native = SystemPath(path);
  if (!native) return INVALID_FILE_ATTRIBUTES;
  struct stat status {};
  // A dangling link still exists: it is reported as itself.
  if (::stat(native->c_str(), &status) != 0 && ::lstat(native->c_str(), &status) != 0) {
    internal::FailForPath(*native);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(status, LastComponent(*native));
}

bool MatchesSearchMask(std::string_view name, std::string_view mask) {
  if (MatchesWildcards(name, mask)) return true;
  // "name.*" also stands for "name" without any extension.
  return mask.ends_with(".*") && name.find('.') == std::string_view::npos &&
         MatchesWildcards(name, mask.substr(0, mask.size() - 2));
}

struct DirectorySearch::State {
  // Takes the entries of `directory` (nullptr when it could not be opened,
  // with errno telling why) that match `mask`, and closes it.
  void Read(DIR* directory, std::string_view mask);

  std::vector<FindData> entries;
  std::size_t next = 0;
  DWORD failure = ERROR_SUCCESS;  // why the folder could not be listed
};

void DirectorySearch::State::Read(DIR* directory, std::string_view mask) {
  if (directory == nullptr) {
    failure = errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    return;
  }
  std::vector<SearchEntry> found;
  while (const dirent* item = ::readdir(directory)) {
    const std::string_view name = item->d_name;
    if (!MatchesSearchMask(name, mask)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    SearchEntry entry;
    // "." and ".." come first, as the platform lists them.
    entry.sort_key = name == "."    ? std::string(1, '\0')
                     : name == ".." ? std::string(2, '\0')
                                    : base::AsciiUppercase(name);
    entry.data.attributes = AttributesOf(status, name);
    entry.data.name = name;
    entry.data.size = S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : 0;
    entry.data.write_time = static_cast<std::int64_t>(status.st_mtime);
    found.push_back(std::move(entry));
  }
  ::closedir(directory);
  std::sort(found.begin(), found.end(), [](const SearchEntry& a, const SearchEntry& b) {
    return a.sort_key != b.sort_key ? a.sort_key < b.sort_key : a.data.name < b.data.name;
  });
  for (auto& entry : found) entries.push_back(std::move(entry.data));
}

DirectorySearch::DirectorySearch(std::string_view pattern) : m_state(std::make_unique<State>()) {
  const auto native = SystemPath(pattern);
  if (!native) {
    m_state->failure = ERROR_INVALID_NAME;
    return;
  }
  const auto slash = native->rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : native->substr(0, slash + 1);
  m_state->Read(::opendir(folder.c_str()), LastComponent(*native));
}

DirectorySearch::DirectorySearch(const Descriptor& folder, std::string_view mask)
    : m_state(std::make_unique<State>()) {
  // A reading position of its own, so that every search lists the folder
  // from its start.
  const int fd = ::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : ::fdopendir(fd);
  if (fd >= 0 && directory == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  m_state->Read(directory, mask);
}

DirectorySearch::~DirectorySearch() = default;

bool DirectorySearch::Next(FindData& entry) {
  State& state = *m_state;
  if (state.failure != ERROR_SUCCESS) {
    SetLastError(state.failure);
    return false;
  }
  if (state.next == state.entries.size()) {
    SetLastError(state.entries.empty() ? ERROR_FILE_NOT_FOUND : ERROR_NO_MORE_FILES);
    return false;
  }
  entry = state.entries[state.next++];
  return true;
}

bool CreateDirectory(std::string_view path) {
  const auto native = SystemPath(path);
  if (!native) return false;
  if (::mkdir(native->c_str(), 0777) != 0) return internal::FailForPath(*native);
  return true;
}

Descriptor OpenFolder(std::string_view path) {
  const auto native = SystemPath(path);
  if (!native) return {};
  Descriptor folder(::open(native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsOpen()) internal::FailForPath(*native);
  return folder;
}

Descriptor OpenSubFolder(const Descriptor& folder, std::string_view name) {
  if (!internal::IsWholeName(name)) return {};
  const std::string entry(name);
  Descriptor sub(
      ::openat(folder.Get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sub.IsOpen()) FailWithErrno();
  return sub;
}

bool RemoveDirectory(std::string_view path) {
  const auto native = SystemPath(path);
  return native && RemoveDirectoryAt(AT_FDCWD, *native);
}

bool RemoveDirectory(const Descriptor& folder, std::string_view name) {
  return internal::IsWholeName(name) && RemoveDirectoryAt(folder.Get(), std::string(name));
}

bool DeleteFile(std::string_view path) {
  const auto native = SystemPath(path);
  return native && DeleteFileAt(AT_FDCWD, *native);
}

bool DeleteFile(const Descriptor& folder, std::string_view name) {
  return internal::IsWholeName(name) && DeleteFileAt(folder.Get(), std::string(name));
}

std::string FullPathName(std::string_view path) {
  std::string native = NativePath(path);
  if (native.empty()) return native;
  std::string absolute;
  if (!native.starts_with('/')) {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr && errno == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    absolute = buffer.data();
    absolute += '/';
  }
  absolute += native;

  // Resolve "." and ".." and doubled separators by the text alone, as the
  // platform does; links are not followed.
  std::vector<std::string_view> parts;
  const std::string_view text = absolute;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const auto part : parts) {
    result += '/';
    result += part;
  }
  if (result.empty() || text.ends_with('/')) result += '/';
  return result;
}

std::string TempPath() {
  const char* variable = std::getenv("TMPDIR");
  std::string path = variable != nullptr && *variable != '\0' ? variable : "/tmp";
  if (!path.ends_with('/')) path += '/';
  return path;
}

std::optional<std::string> LocalAppDataFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home != '\0') return std::string(data_home);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  std::string folder = home;
  if (!folder.ends_with('/')) folder += '/';
  return folder + ".local/share";
}

}  // namespace platform::sys
