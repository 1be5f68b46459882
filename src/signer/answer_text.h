// Pieces of the signer's answer texts: the paths and addresses they name in
// double quotation marks, and arguments read without the blanks and control
// characters at either end.
#pragma once

#include <string>
#include <string_view>

namespace varnock {

inline std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

inline std::string Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace varnock
