// How far the process has read through the files it opened only for
// reading: the documents that signing, verifying, encrypting, compressing
// and extracting go through. A host that shows the progress of a long call
// compares a reading taken during the call with one taken before it.
#pragma once

#include <cstdint>

namespace platform::sys {

struct ReadProgress {
  std::uint64_t done = 0;   // bytes read from those files (up to each one's size)
  std::uint64_t total = 0;  // their sizes, less what was left unread of those closed
};

ReadProgress CurrentReadProgress();

namespace internal {

// Kept by File: a file opened for reading, bytes read from it, and what was
// left unread when it was closed.
void CountFileToRead(std::uint64_t size);
void CountBytesRead(std::uint64_t count);
void CountUnreadAtClose(std::uint64_t count);

}  // namespace internal
}  // namespace platform::sys
