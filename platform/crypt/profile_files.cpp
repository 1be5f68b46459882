// Files of the profile: reads, atomic replacement and locks.
#include "platform/crypt/internal/profile_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/crypt/crypt_error.h"

namespace platform::crypt::internal {
namespace {

// A file descriptor owner.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return m_fd; }
  // Closes now, reporting a failed close (a delayed write error).
  void Close() {
    const int fd = m_fd;
    m_fd = -1;
    if (close(fd) != 0) ThrowErrnoFailure("close");
  }

 private:
  int m_fd;
};

void WriteAll(const Descriptor& file, std::span<const std::uint8_t> octets) {
  std::size_t written = 0;
  while (written < octets.size()) {
    const ssize_t count = write(file.Get(), octets.data() + written, octets.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowErrnoFailure("write");
    }
    written += static_cast<std::size_t>(count);
  }
  if (fsync(file.Get()) != 0) ThrowErrnoFailure("fsync");
}

}  // namespace

std::optional<Bytes> ReadFileIfExists(const std::string& path) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrnoFailure("open");
  }
  Bytes octets;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t count = read(file.Get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowErrnoFailure("read");
    }
    if (count == 0) break;
    octets.insert(octets.end(), buffer, buffer + count);
  }
  return octets;
}

void ReplaceFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode) {
  std::string temporary = path + ".XXXXXX";
  Descriptor file(mkstemp(temporary.data()));
  if (file.Get() < 0) ThrowErrnoFailure("mkstemp");
  try {
    if (fchmod(file.Get(), static_cast<mode_t>(mode)) != 0) ThrowErrnoFailure("fchmod");
    WriteAll(file, octets);
    file.Close();
    if (rename(temporary.c_str(), path.c_str()) != 0) ThrowErrnoFailure("rename");
  } catch (...) {
    unlink(temporary.c_str());
    throw;
  }
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode) {
  Descriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (file.Get() < 0) {
    if (errno == EEXIST) throw CryptError(NTE_EXISTS);
    ThrowErrnoFailure("open");
  }
  try {
    WriteAll(file, octets);
    file.Close();
  } catch (...) {
    unlink(path.c_str());
    throw;
  }
}

FileLock::FileLock(const std::string& path)
    : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (m_fd < 0) ThrowErrnoFailure("open");
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    close(m_fd);
    errno = error;
    ThrowErrnoFailure("flock");
  }
}

FileLock::~FileLock() {
  if (m_fd >= 0) close(m_fd);  // closing releases the lock
}

}  // namespace platform::crypt::internal
