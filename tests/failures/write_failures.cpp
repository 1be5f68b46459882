// A library preloaded into the varnock command (LD_PRELOAD) that makes one
// write, fsync, rename or read fail, to show what a failure at that point leaves.
//   VARNOCK_FAIL=write:N | fsync:N | rename:N | read:N   the Nth such call fails (from 1)
//   VARNOCK_FAIL_COUNTS=FILE   "write N fsync N rename N read N" written there at exit
//   VARNOCK_NO_UNNAMED_FILES=1   every openat of an unnamed file (O_TMPFILE) is
//                                refused as a file system without them refuses it
// Writes and reads count on regular files other than the standard streams
// only, so that the command's own input and output never take a failure
// meant for its files.
// A link counts as a rename: it puts a file in its place as a rename does.
#undef _FORTIFY_SOURCE  // its inline openat would stand in the way of ours
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tests/support/interposition.h"

namespace {

using varnock::testing::NextDefinition;
using varnock::testing::OpenMode;

enum Kind { kWrite, kFsync, kRename, kRead, kKinds };
constexpr const char* kNames[kKinds] = {"write", "fsync", "rename", "read"};

std::atomic<long> g_counts[kKinds];

struct Plan {
  int kind = -1;
  long at = 0;
};

Plan ReadPlan() {
  Plan plan;
  const char* text = std::getenv("VARNOCK_FAIL");
  if (text == nullptr) return plan;
  const std::string_view spec(text);
  const auto colon = spec.find(':');
  if (colon == std::string_view::npos) return plan;
  for (int kind = 0; kind < kKinds; ++kind) {
    if (spec.substr(0, colon) == kNames[kind]) plan.kind = kind;
  }
  plan.at = std::atol(text + colon + 1);
  return plan;
}

const Plan& ThePlan() {
  static const Plan plan = ReadPlan();
  return plan;
}

// Counts the call; true when it is the one to fail.
bool Fails(Kind kind) {
  const long count = ++g_counts[kind];
  return ThePlan().kind == kind && ThePlan().at == count;
}

bool IsCountedFile(int fd) {
  struct stat status {};
  return fd > 2 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

struct CountsAtExit {
  ~CountsAtExit() {
    const char* path = std::getenv("VARNOCK_FAIL_COUNTS");
    if (path == nullptr) return;
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "write %ld fsync %ld rename %ld read %ld\n", g_counts[kWrite].load(),
                   g_counts[kFsync].load(), g_counts[kRename].load(), g_counts[kRead].load());
      std::fclose(file);
    }
  }
} g_counts_at_exit;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t size) {
  static const auto next = NextDefinition<ssize_t (*)(int, const void*, size_t)>("write");
  if (IsCountedFile(fd) && Fails(kWrite)) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, buffer, size);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t offset) {
  static const auto next =
      NextDefinition<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  if (IsCountedFile(fd) && Fails(kWrite)) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, buffer, size, offset);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return pwrite64(fd, buffer, size, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
  static const auto next = NextDefinition<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (IsCountedFile(fd) && Fails(kWrite)) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, vector, count);
}

int fsync(int fd) {
  static const auto next = NextDefinition<int (*)(int)>("fsync");
  if (Fails(kFsync)) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}

int fdatasync(int fd) {
  static const auto next = NextDefinition<int (*)(int)>("fdatasync");
  if (Fails(kFsync)) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}

int rename(const char* from, const char* to) {
  static const auto next = NextDefinition<int (*)(const char*, const char*)>("rename");
  if (Fails(kRename)) {
    errno = EIO;
    return -1;
  }
  return next(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  static const auto next = NextDefinition<int (*)(int, const char*, int, const char*)>("renameat");
  if (Fails(kRename)) {
    errno = EIO;
    return -1;
  }
  return next(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to,
              unsigned int flags) {
  static const auto next =
      NextDefinition<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  if (Fails(kRename)) {
    errno = EIO;
    return -1;
  }
  return next(from_folder, from, to_folder, to, flags);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  static const auto next =
      NextDefinition<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (Fails(kRename)) {
    errno = EIO;
    return -1;
  }
  return next(from_folder, from, to_folder, to, flags);
}

bool RefusesUnnamed(int flags) {
  static const bool refuses = std::getenv("VARNOCK_NO_UNNAMED_FILES") != nullptr;
  return refuses && (flags & O_TMPFILE) == O_TMPFILE;
}

// Files written whole are made by openat.
int openat(int folder, const char* path, int flags, ...) {
  static const auto next = NextDefinition<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = OpenMode(flags, arguments);
  va_end(arguments);
  if (RefusesUnnamed(flags)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return next(folder, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = NextDefinition<ssize_t (*)(int, void*, size_t)>("read");
  if (IsCountedFile(fd) && Fails(kRead)) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, size);
}

ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  static const auto next = NextDefinition<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  if (IsCountedFile(fd) && Fails(kRead)) {
    errno = EIO;
    return -1;
  }
  return next(fd, buffer, size, offset);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  return pread64(fd, buffer, size, offset);
}

}  // extern "C"
