// What tests of the automation runtime's interfaces share: the interface
// owner and the texts of BSTRs.
#pragma once

#include <string>
#include <string_view>

#include "platform/ole/automation.h"
#include "platform/ole/bstr_text.h"
#include "platform/ole/com_ptr.h"

namespace varnock::testing {

// The text of `text`, which is freed; a null BSTR is "".
inline std::u16string Take(BSTR text) {
  std::u16string copy(BstrView(text));
  SysFreeString(text);
  return copy;
}

// ASCII text widened to UTF-16.
inline std::u16string Wide(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace varnock::testing
