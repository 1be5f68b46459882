// Files of the profile: reads, atomic replacement and locks.
#include "platform/crypt/internal/profile_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/crypt/crypt_error.h"
#include "platform/sys/descriptor.h"
#include "platform/sys/last_error.h"
#include "platform/sys/replacement_file.h"

namespace platform::crypt::internal {

// Reads whole files into plain or secret buffers, writes files through a replacement that is
// committed only after its octets are written and synced, lists folders and holds file locks.
// Readers report a missing file as an empty optional and the listing reports a missing folder as
// no names; other failures to open throw. ThrowLastFileFailure serves the writers: it splits the
// last error's reason at its first colon and space, so "write: disk full" becomes the operation
// "write" and the reason "disk full".
void ThrowLastFileFailure() {
  const auto code = static_cast<HRESULT>(GetLastError());
  const std::string& reason = sys::LastErrorReason();
  const auto colon = reason.find(": ");
  if (colon == std::string::npos) throw CryptError(code, reason, 0);
  throw CryptError(code, reason.substr(0, colon), 0, reason.substr(colon + 2));
}

namespace {

using sys::Descriptor;

// Room for `size` octets in the buffer; where they begin.
std::uint8_t* Room(Bytes& buffer, std::size_t size) {
  // The two overloads let ReadAll fill either kind of buffer. Resizing may move the octets, so
  // earlier pointers must not be used afterwards.
  buffer.resize(size);
  return buffer.data();
}
std::uint8_t* Room(SecretBytes& buffer, std::size_t size) {
  buffer.Resize(size);
  return buffer.Data();
}

// The file open for reading; an invalid descriptor when it does not exist.
Descriptor OpenToRead(const std::string& path) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // Only ENOENT means absent. A file that exists but may not be opened throws, so it is never
  // mistaken for a missing one.
  if (!file.IsOpen() && errno != ENOENT) ThrowErrnoFailure(("open \"" + path + "\"").c_str());
  return file;
}

// The whole open file of `size` octets read straight into its buffer, never
// through another, so that a secret file leaves no copy behind.
template <class Buffer>
Buffer ReadAll(const Descriptor& file, off_t size) {
  // One octet more than the file holds, so that its end shows at once.
  std::size_t room = static_cast<std::size_t>(std::max<off_t>(size, 0)) + 1;
  Buffer octets;
  std::size_t filled = 0;
  // For a file of 10 octets room is 11: the first read returns 10, the second asks for 1 and gets
  // 0, which ends the loop. If the file has grown to 30, the reads bring 11, 11 and 8 while room
  // goes from 11 to 22 to 44.
  for (;;) {
    std::uint8_t* data = Room(octets, room);
    const ssize_t count = read(file.Get(), data + filled, room - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      ThrowErrnoFailure("read");
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    // Room must grow here, since a read of zero octets would return 0 and look like the end of the
    // file.
    if (filled == room) room *= 2;  // the file grew meanwhile
  }
  // Cuts off the spare room, so the buffer's size is the number of octets read, even if the file
  // shrank after fstat.
  Room(octets, filled);
  return octets;
}

struct stat StatusOf(const Descriptor& file) {
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) ThrowErrnoFailure("fstat");
  return status;
}

template <class Buffer>
std::optional<Buffer> ReadWholeFile(const std::string& path) {
  const Descriptor file = OpenToRead(path);
  if (!file.IsOpen()) return std::nullopt;
  return ReadAll<Buffer>(file, StatusOf(file).st_size);
}

}  // namespace

std::optional<Bytes> ReadFileIfExists(const std::string& path) {
  return ReadWholeFile<Bytes>(path);
}

std::optional<SecretBytes> ReadSecretFileIfExists(const std::string& path) {
  return ReadWholeFile<SecretBytes>(path);
}

// Has three outcomes: nullopt for a missing file, an identity without octets when it equals the
// known one, and both when it differs. With no known identity the file is always read.
std::optional<FileVersion> ReadFileUnlessKnown(const std::string& path,
                                               const std::optional<FileIdentity>& known) {
  const Descriptor file = OpenToRead(path);
  if (!file.IsOpen()) return std::nullopt;
  const struct stat status = StatusOf(file);
  FileVersion version;
  // The identity is taken before the read, so a write during the read that alters size or time
  // makes the next comparison differ and the file is read again.
  version.identity = {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec,
                      status.st_mtim.tv_nsec};
  if (version.identity != known) version.octets = ReadAll<Bytes>(file, status.st_size);
  return version;
}

void ReplaceFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode) {
  using sys::ReplacementFile;
  auto file = ReplacementFile::Beside(path, ReplacementFile::Permissions::Exactly(mode));
  // The order matters: each step runs only if the one before succeeded, and syncing before the
  // commit keeps the path from naming octets not yet flushed.
  if (!file || !file->Output().Write(octets) || !file->Sync() || !file->Commit()) {
    ThrowLastFileFailure();
  }
}

void WriteNewFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode) {
  using sys::ReplacementFile;
  auto file = ReplacementFile::Beside(path, ReplacementFile::Permissions::Exactly(mode));
  if (!file || !file->Output().Write(octets) || !file->Sync()) ThrowLastFileFailure();
  // Kept apart from the steps above so that a taken name becomes NTE_EXISTS, where ReplaceFile
  // would put the new file in its place.
  if (!file->CommitAsNew()) {
    if (GetLastError() == ERROR_ALREADY_EXISTS) throw CryptError(NTE_EXISTS);
    ThrowLastFileFailure();
  }
}

std::vector<std::string> FolderFileNames(const std::string& folder) {
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(folder.c_str()), closedir);
  if (!entries) {
    if (errno == ENOENT) return {};
    ThrowErrnoFailure("opendir");
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(entries.get())) {
    // Leaves out "." and "..", and with them every other name that starts with a dot. The name is
    // copied because the next readdir may overwrite the entry.
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Creates the file if needed and waits until the lock is free. A flock belongs to the open file,
// so a second FileLock on the same path waits even within one process, and forever if the same
// thread holds the first.
FileLock::FileLock(const std::string& path)
    : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (m_fd < 0) ThrowErrnoFailure(("open \"" + path + "\"").c_str());
  while (flock(m_fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    // close may change errno, hence the saved value.
    close(m_fd);
    errno = error;
    ThrowErrnoFailure("flock");
  }
}

FileLock::~FileLock() {
  if (m_fd >= 0) close(m_fd);  // closing releases the lock
}

}  // namespace platform::crypt::internal
