// ASCII letters without case, and ASCII blanks, free of the locale: only
// 'A'..'Z' and 'a'..'z' change, every other code unit (UTF-8 octets and UTF-16
// units beyond ASCII) stays as it is. Names of the platform (ProgIDs, store
// names, URL schemes, type library members, answers typed at a prompt) compare
// this way, whatever locale a host has set.
#pragma once

#include <string>
#include <string_view>

namespace platform::base {

template <class Char>
constexpr Char AsciiUpper(Char c) {
  return c >= Char{'a'} && c <= Char{'z'} ? static_cast<Char>(c - Char{'a'} + Char{'A'}) : c;
}
template <class Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char{'A'} && c <= Char{'Z'} ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

std::string AsciiUppercase(std::string_view text);
std::string AsciiLowercase(std::string_view text);

// Whether the texts are equal once their ASCII letters are folded.
bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b);
bool AsciiEqualIgnoringCase(std::u16string_view a, std::u16string_view b);
// Whether `text` starts with `prefix`, ASCII letters without case.
bool AsciiStartsWithIgnoringCase(std::string_view text, std::string_view prefix);

constexpr bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool IsAsciiAlphanumeric(char c) {
  return IsAsciiDigit(c) || IsAsciiLetter(c);
}

// Space, tab, CR and LF: what name strings allow around their parts.
constexpr bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// The space and every control character below it: what the run-time's trim
// takes off either end of a text.
constexpr bool IsAsciiBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
// `text` without blanks and control characters at either end.
std::string_view TrimBlanksAndControls(std::string_view text);

}  // namespace platform::base
