// A child process with a file system of its own: a fresh tmpfs mounted in a
// private mount namespace, for tests of a full disk or of what a call does to
// the root folder, which must never reach the real ones.
#pragma once

#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"

namespace varnock::testing {

// Runs `work` in a child process in which a tmpfs of `size` (as mount(8)
// takes it, "1m") is mounted on the existing folder `mount_point`, in a mount
// namespace of the child's own; with `as_root` the child's root folder is
// that tmpfs. Returns what `work` returns; nothing when this process may not
// make one (unprivileged). `work` runs only once the tmpfs is in place.
inline std::optional<std::string> InPrivateTmpfs(const std::string& mount_point,
                                                 const std::string& size, bool as_root,
                                                 const std::function<std::string()>& work) {
  constexpr int kNotPrivileged = 3;
  const ChildOutcome outcome = RunInChild([&]() -> std::string {
    const std::string options = "size=" + size;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
      ::_exit(kNotPrivileged);
    }
    struct statfs mounted {};
    const std::string checked = as_root ? "/" : mount_point;
    if ((as_root && (::chroot(mount_point.c_str()) != 0 || ::chdir("/") != 0)) ||
        ::statfs(checked.c_str(), &mounted) != 0 || mounted.f_type != TMPFS_MAGIC) {
      ::_exit(kNotPrivileged);
    }
    return work();
  });
  if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == kNotPrivileged) {
    return std::nullopt;
  }
  if (!WIFEXITED(outcome.status) || WEXITSTATUS(outcome.status) != 0) {
    throw std::runtime_error("the child with its own tmpfs failed");
  }
  return outcome.answer;
}

// Fills the file system of `folder` up to its last byte with the file
// "filler" there.
inline void FillUp(const std::string& folder) {
  std::FILE* filler = std::fopen((folder + "/filler").c_str(), "wb");
  if (filler == nullptr) return;
  const std::string block(4096, 'x');
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
  }
  std::fclose(filler);
}

}  // namespace varnock::testing
