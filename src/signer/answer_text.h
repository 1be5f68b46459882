// Pieces of the signer's answer texts: the paths and addresses they name in
// double quotation marks, and arguments read without the blanks and control
// characters at either end.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/ascii.h"

namespace varnock {

inline std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

inline std::string Trimmed(std::string_view text) {
  return std::string(platform::base::TrimBlanksAndControls(text));
}

}  // namespace varnock
