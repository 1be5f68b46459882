// madvise(MADV_HUGEPAGE) over the huge-page-aligned middle of a block.
#include "platform/sys/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform::sys {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// Below this a block gains too little to be worth a system call.
constexpr std::size_t kLargeBlock = std::size_t{8} << 20;

}  // namespace

void AdviseLargeBlock(void* data, std::size_t size) {
  if (size < kLargeBlock) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
  if (last <= first) return;
  // Advice only: a system without transparent huge pages refuses it, and
  // the block then works as before.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform::sys
