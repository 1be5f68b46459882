// Test fixtures for the file system: a fresh folder removed afterwards, a
// folder without rights, an environment variable set for one scope, and small
// file and folder helpers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnock::testing {

// A new, empty folder under the system's temporary folder (or `parent`),
// removed with everything in it (read-only entries too) when the object goes.
class TempFolder {
 public:
  TempFolder() : TempFolder(std::filesystem::temp_directory_path().string()) {}
  explicit TempFolder(const std::string& parent) {
    std::string pattern = parent + "/varnock-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink()) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, without a trailing separator.
  const std::string& Path() const { return m_path; }
  // The folder's path followed by "/" and `name`.
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The first of the system's temporary folder, /tmp and /var/tmp that every
// user can enter (each folder on its way searchable by others), for a test
// that gives up root; none when there is none. TMPDIR is often a folder of
// root's own, mode 0700 (pam_tmpdir's /tmp/user/0, or one from mktemp -d).
inline std::optional<std::string> TemporaryFolderEveryoneEnters() {
  for (const std::filesystem::path& candidate :
       {std::filesystem::temp_directory_path(), std::filesystem::path("/tmp"),
        std::filesystem::path("/var/tmp")}) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(candidate, error);
    if (error) continue;
    bool open = true;
    for (std::filesystem::path step = folder;; step = step.parent_path()) {
      struct stat status {};
      open = open && ::stat(step.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
             (status.st_mode & S_IXOTH) != 0;
      if (!open || step == step.root_path()) break;
    }
    if (open) return folder.string();
  }
  return std::nullopt;
}

// A folder of `scratch` in which this process cannot create anything; empty
// when there is none (root on a system whose /sys it may write). Permission
// bits do not stop root, so root gets a folder of the kernel's own file system.
inline std::string FolderWithoutRights(const TempFolder& scratch) {
  if (::geteuid() != 0) {
    std::string locked = scratch / "locked";
    ::mkdir(locked.c_str(), 0555);
    return locked;
  }
  const std::string probe = "/sys/varnock-probe-" + std::to_string(::getpid());
  if (::mkdir(probe.c_str(), 0755) == 0) {
    ::rmdir(probe.c_str());
    return {};
  }
  return errno == EPERM || errno == EACCES || errno == EROFS ? "/sys" : "";
}

// Sets (or, with nothing, unsets) an environment variable until the end of
// the scope, then puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) m_old = old;
    Apply(value);
  }
  ~ScopedEnvironment() { Apply(m_old); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(m_name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  std::string m_name;
  std::optional<std::string> m_old;
};

// Whether there is an entry at `path`; a link counts, not its target.
inline bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Whether `path` is a folder or a link to one.
inline bool IsFolder(const std::string& path) {
  return std::filesystem::is_directory(path);
}

// The regular files below `root`, as paths relative to it, sorted; none when
// `root` does not exist.
inline std::vector<std::string> RegularFilesBelow(const std::string& root) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Writes `content` to a new file at `path`, replacing one that is there.
inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The whole content of the file at `path`; nothing when it cannot be read.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace varnock::testing
