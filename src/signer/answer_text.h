// Pieces of the signer's answer texts: the paths and addresses they name in
// double quotation marks, arguments read without the blanks and control
// characters at either end, and the answer to a signature over its source.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"

namespace varnock {

inline std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

inline std::string Trimmed(std::string_view text) {
  return std::string(platform::base::TrimBlanksAndControls(text));
}

// The answer to a signature path that leads to a file the signing reads:
// the code of ERROR_INVALID_PARAMETER in decimal, as crypt and decrypt
// answer their same case. Nothing is written then.
inline std::string SameFileAnswer() {
  return std::to_string(ERROR_INVALID_PARAMETER);
}

}  // namespace varnock
