// Locale-free ASCII case folding and comparison.
#include "platform/base/ascii.h"

#include <algorithm>

namespace platform::base {
namespace {

template <class Char>
bool EqualFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  return std::ranges::equal(a, b, [](Char x, Char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

}  // namespace

std::string AsciiUppercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiUpper(c);
  return result;
}

std::string AsciiLowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  return EqualFolded(a, b);
}

bool AsciiEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return EqualFolded(a, b);
}

bool AsciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFolded(text.substr(0, prefix.size()), prefix);
}

std::string_view TrimBlanksAndControls(std::string_view text) {
  while (!text.empty() && IsAsciiBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace platform::base
