// Conversions at the interface boundary: the product works on 8-bit texts in
// the ANSI code page (UTF-8 here), hosts pass UTF-16 BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/types.h"

namespace varnock {

// A BSTR's text; a null BSTR is "".
std::string AnsiFromBstr(BSTR text);
// A new BSTR the caller owns.
BSTR BstrFromAnsi(std::string_view text);

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace varnock
