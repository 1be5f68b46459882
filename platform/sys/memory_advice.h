// Advice to the system about memory the process is about to fill.
#pragma once

#include <cstddef>

namespace platform::sys {

// Asks for huge pages over the untouched block at `data` when it is large,
// so that filling hundreds of MiB costs a page fault every 2 MiB instead of
// every 4 KiB. Only the aligned part of the block is advised; a small block,
// or a system that declines, is left as it is.
void AdviseLargeBlock(void* data, std::size_t size);

}  // namespace platform::sys
