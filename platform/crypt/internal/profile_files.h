// Files of the profile: whole-file reads, replacement by a temporary file
// renamed over the old one, and an exclusive lock around a change.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "platform/base/secret_bytes.h"
#include "platform/crypt/certificate.h"

namespace platform::crypt::internal {

// The file's octets; none when it does not exist. Throws CryptError with
// the Windows code of any other failure.
std::optional<Bytes> ReadFileIfExists(const std::string& path);
// The same for a file that holds a secret (a private key): its octets are
// wiped when the result dies.
std::optional<SecretBytes> ReadSecretFileIfExists(const std::string& path);

// Writes the octets to a temporary file of mode `mode` beside `path` and
// renames it over `path`, so a reader sees the old file or the new one,
// never a part. Throws CryptError with the Windows code of the failure.
void ReplaceFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode);

// Creates a file that must not exist yet, of mode `mode`, holding the
// octets; on failure nothing is left behind. Throws CryptError: NTE_EXISTS
// when it exists, or the Windows code of the failure.
void WriteNewFile(const std::string& path, std::span<const std::uint8_t> octets, unsigned mode);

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
