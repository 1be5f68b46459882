// What else than a file the path of an output may hold before it is written:
// a link, a dangling link, a FIFO, a device, a read-only file or a folder,
// made for a test. A test skips when this process may not make a device; the
// makers say why and leave the skip to the test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace varnock::testing {

enum class TargetKind { kLink, kDanglingLink, kFifo, kDevice, kReadOnly, kFolder };

inline std::string TargetKindName(TargetKind kind) {
  switch (kind) {
    case TargetKind::kLink:
      return "link";
    case TargetKind::kDanglingLink:
      return "dangling_link";
    case TargetKind::kFifo:
      return "fifo";
    case TargetKind::kDevice:
      return "device";
    case TargetKind::kReadOnly:
      return "read_only";
    case TargetKind::kFolder:
      return "folder";
  }
  return {};
}

// The null device's node at `path`, made here: never a real /dev entry.
// Gives why a test cannot have it when this process may not make a device
// node or the file system does not open one (nodev).
inline std::optional<std::string> MakeNullDevice(const std::filesystem::path& path) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    return std::string("this process may not make a device node: ") + std::strerror(errno);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return "the device node cannot be opened here (nodev?)";
  ::close(fd);
  return std::nullopt;
}

// Makes `target`, where nothing is, a `kind`: a link to "linked" in the
// folder `elsewhere`, which holds "old"; a link to "missing" there, which is
// not; a FIFO without a reader; the null device; a read-only file holding
// "old"; an empty folder. Gives why a test cannot have it as MakeNullDevice
// does; throws when anything else fails.
inline std::optional<std::string> MakeTarget(TargetKind kind, const std::filesystem::path& target,
                                             const std::filesystem::path& elsewhere) {
  namespace fs = std::filesystem;
  switch (kind) {
    case TargetKind::kLink:
      std::ofstream(elsewhere / "linked", std::ios::binary) << "old";
      fs::create_symlink(elsewhere / "linked", target);
      break;
    case TargetKind::kDanglingLink:
      fs::create_symlink(elsewhere / "missing", target);
      break;
    case TargetKind::kFifo:
      if (::mkfifo(target.c_str(), 0644) != 0) {
        throw std::system_error(errno, std::generic_category(), "mkfifo " + target.string());
      }
      break;
    case TargetKind::kDevice:
      return MakeNullDevice(target);
    case TargetKind::kReadOnly:
      std::ofstream(target, std::ios::binary) << "old";
      fs::permissions(target, fs::perms::owner_read | fs::perms::group_read);
      break;
    case TargetKind::kFolder:
      fs::create_directory(target);
      break;
  }
  return std::nullopt;
}

}  // namespace varnock::testing
