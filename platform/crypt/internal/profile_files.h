// Files of the profile: whole-file reads, replacement by a temporary file
// renamed over the old one, and an exclusive lock around a change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/secret_bytes.h"
#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// Throws the file layer's last failure as a CryptError, with the call that
// failed and its text when the layer gave them ("renameat: ...").
[[noreturn]] void ThrowLastFileFailure();

// The file's octets; none when it does not exist. Throws CryptError with
// the Windows code of any other failure.
std::optional<Bytes> ReadFileIfExists(const std::string& path);
// The same for a file that holds a secret (a private key): its octets are
// wiped when the result dies.
std::optional<SecretBytes> ReadSecretFileIfExists(const std::string& path);

// What tells one version of a file from another. A file replaced by a
// rename has a new inode, so a replacement is seen even within the
// resolution of the modification time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileVersion {
  FileIdentity identity;
  std::optional<Bytes> octets;  // none when the identity was the known one
};

// The identity of the file and, unless it is `known`, its octets, both
// through one descriptor so they belong together. None when the file does
// not exist. Throws CryptError with the Windows code of any other failure.
std::optional<FileVersion> ReadFileUnlessKnown(const std::string& path,
                                               const std::optional<FileIdentity>& known);

// Writes the octets to a temporary file of mode `mode` beside `path` and
// renames it over `path`, so a reader sees the old file or the new one,
// never a part. Throws CryptError with the Windows code of the failure.
void ReplaceFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode);

// Creates a file that must not exist yet, of mode `mode`, holding the
// octets: written beside `path` and linked in only when whole, so a reader
// never sees a part; on failure nothing is left behind. Throws CryptError: NTE_EXISTS
// when it exists, or the Windows code of the failure.
void WriteNewFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode);

// The names of the files in a profile folder (key containers, pending
// requests), sorted, without those starting with "." (files being written);
// none when the folder does not exist. Throws CryptError with the Windows
// code of any other failure.
std::vector<std::string> FolderFileNames(const std::string& folder);

// An exclusive lock (flock) on a lock file, held for the object's lifetime.
class FileLock {
 public:
  // Creates the lock file when missing and waits for the lock. Throws
  // CryptError with the Windows code of the failure.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd;
};

}  // namespace platform::crypt::internal
