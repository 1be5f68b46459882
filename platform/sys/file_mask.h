// File-mask matching of the run-time library: a mask matches a whole name;
// "*" matches any run of characters (none, and "\" too), "?" exactly one, a
// set in square brackets one character of the set, written as single
// characters and ranges "a-z", a leading "!" negating the set. ASCII letters
// compare without regard to case, "/" and "\" as the same separator; other
// bytes compare as they are.
//
// A malformed mask (a set that is not closed, an empty set, a "-" without a
// character on both sides) compiles to an invalid mask whose message is the
// run-time's "'%s' is an invalid mask at (%d)", with the 1-based position of
// the fault.
//
//   platform::sys::FileMask mask("*.xml");
//   if (!mask.IsValid()) throw Exception(mask.ErrorMessage());
//   mask.Matches("dir\\a.XML");  // true
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sys {

class FileMask {
 public:
  // Compiles the mask. An invalid mask sets ERROR_INVALID_PARAMETER as the
  // last error.
  explicit FileMask(std::string_view mask);

  bool IsValid() const { return m_error_position == 0; }
  // The 1-based position of the fault in the mask; 0 for a valid mask.
  std::size_t ErrorPosition() const { return m_error_position; }
  // "'<mask>' is an invalid mask at (<position>)"; "" for a valid mask.
  std::string ErrorMessage() const;

  // Whether the whole of `name` matches; false for an invalid mask.
  bool Matches(std::string_view name) const;

 private:
  enum class Kind { Literal, AnyOne, AnyRun, Set };
  struct Token {
    Kind kind;
    std::bitset<256> set;  // Literal: the one byte (both cases); Set: its members
  };

  std::size_t CompileSet(std::size_t open);
  bool TokenMatches(const Token& token, unsigned char byte) const;

  std::string m_mask;
  std::vector<Token> m_tokens;
  std::size_t m_error_position = 0;
};

}  // namespace platform::sys
