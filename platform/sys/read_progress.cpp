// The process's counts of bytes read and to be read.
#include "platform/sys/read_progress.h"

#include <atomic>

namespace platform::sys {
namespace {

std::atomic<std::uint64_t> g_done{0};
std::atomic<std::uint64_t> g_total{0};

}  // namespace

ReadProgress CurrentReadProgress() {
  // Done first: whatever it counts is in the total read after it.
  const std::uint64_t done = g_done.load();
  return {done, g_total.load()};
}

namespace internal {

void CountFileToRead(std::uint64_t size) {
  g_total += size;
}

void CountBytesRead(std::uint64_t count) {
  g_done += count;
}

void CountUnreadAtClose(std::uint64_t count) {
  g_total -= count;
}

}  // namespace internal
}  // namespace platform::sys
