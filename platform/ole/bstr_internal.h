// A BSTR's block for the runtime's own builders: made for a length, filled
// in place, then cut to what was written, so that a large text is never
// held twice on its way into a BSTR.
#pragma once

#include <cstddef>

#include "platform/ole/types.h"

namespace platform::ole::internal {

// A BSTR of `length` characters, unfilled but for its terminator; null
// when it is longer than kMaximumBstrLength or memory runs out.
BSTR AllocateBstr(std::size_t length);

// `text` (from AllocateBstr) holding only its first `length` characters,
// which are no more than it holds, in a block no larger than they need.
BSTR TruncateBstr(BSTR text, std::size_t length);

}  // namespace platform::ole::internal
