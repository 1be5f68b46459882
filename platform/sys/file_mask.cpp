// Compiling and matching file masks.
#include "platform/sys/file_mask.h"

#include "platform/base/ascii.h"
#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::sys {

namespace {

// Adds a byte in both its cases, so that a set compares without case, and
// either separator as both, as paths take them alike.
void AddWithoutCase(std::bitset<256>& set, unsigned char byte) {
  if (byte == '/' || byte == '\\') {
    set.set('/');
    set.set('\\');
    return;
  }
  set.set(base::AsciiUpper(byte));
  set.set(base::AsciiLower(byte));
}

}  // namespace

FileMask::FileMask(std::string_view mask) : m_mask(mask) {
  std::size_t i = 0;
  while (i < m_mask.size() && m_error_position == 0) {
    const auto byte = static_cast<unsigned char>(m_mask[i]);
    Token token{Kind::Literal, {}};
    if (byte == '*') {
      token.kind = Kind::AnyRun;
      ++i;
    } else if (byte == '?') {
      token.kind = Kind::AnyOne;
      ++i;
    } else if (byte == '[') {
      token.kind = Kind::Set;
      m_tokens.push_back(token);
      i = CompileSet(i);
      continue;
    } else {
      AddWithoutCase(token.set, byte);
      ++i;
    }
    m_tokens.push_back(token);
  }
  if (m_error_position != 0) {
    m_tokens.clear();
    SetLastError(ERROR_INVALID_PARAMETER);
  }
}

// Reads the set that opens at `open` into the last token; returns the
// position after its "]", or records the fault.
std::size_t FileMask::CompileSet(std::size_t open) {
  Token& token = m_tokens.back();
  std::size_t i = open + 1;
  bool negate = false;
  if (i < m_mask.size() && m_mask[i] == '!') {
    negate = true;
    ++i;
  }
  bool empty = true;
  while (i < m_mask.size() && m_mask[i] != ']') {
    const auto first = static_cast<unsigned char>(m_mask[i]);
    if (first == '-') {
      m_error_position = i + 1;
      return i;
    }
    if (i + 1 < m_mask.size() && m_mask[i + 1] == '-') {
      if (i + 2 >= m_mask.size() || m_mask[i + 2] == ']') {
        m_error_position = i + 2;
        return i;
      }
      const auto last = static_cast<unsigned char>(m_mask[i + 2]);
      for (unsigned value = first; value <= last; ++value) {
        AddWithoutCase(token.set, static_cast<unsigned char>(value));
      }
      i += 3;
    } else {
      AddWithoutCase(token.set, first);
      i += 1;
    }
    empty = false;
  }
  if (i >= m_mask.size()) {
    m_error_position = m_mask.size() + 1;
    return i;
  }
  if (empty) {
    m_error_position = i + 1;
    return i;
  }
  if (negate) token.set.flip();
  return i + 1;
}

std::string FileMask::ErrorMessage() const {
  if (IsValid()) return "";
  return "'" + m_mask + "' is an invalid mask at (" + std::to_string(m_error_position) + ")";
}

bool FileMask::TokenMatches(const Token& token, unsigned char byte) const {
  return token.kind == Kind::AnyOne || token.set.test(byte);
}

bool FileMask::Matches(std::string_view name) const {
  if (!IsValid()) return false;
  // Greedy matching that returns to the last "*" on a mismatch: every other
  // token takes exactly one byte, so one resume point is enough.
  std::size_t t = 0;
  std::size_t n = 0;
  std::size_t star_token = m_tokens.size();
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (t < m_tokens.size() && m_tokens[t].kind == Kind::AnyRun) {
      star_token = t++;
      star_name = n;
    } else if (t < m_tokens.size() &&
               TokenMatches(m_tokens[t], static_cast<unsigned char>(name[n]))) {
      ++t;
      ++n;
    } else if (star_token != m_tokens.size()) {
      t = star_token + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (t < m_tokens.size() && m_tokens[t].kind == Kind::AnyRun) ++t;
  return t == m_tokens.size();
}

}  // namespace platform::sys
