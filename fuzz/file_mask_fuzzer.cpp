// File masks against a reference matcher written for plainness, not speed:
// the mask and the name are the input's two NUL-separated texts.
#include "platform/sys/file_mask.h"

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

bool IsSeparator(unsigned char c) {
  return c == '/' || c == '\\';
}

unsigned char Lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

bool SameCharacter(unsigned char a, unsigned char b) {
  return Lower(a) == Lower(b) || (IsSeparator(a) && IsSeparator(b));
}

// Whether a member of the set written in [first, last] is the character.
bool InRange(unsigned char first, unsigned char last, unsigned char c) {
  for (unsigned value = first; value <= last; ++value) {
    if (SameCharacter(static_cast<unsigned char>(value), c)) return true;
  }
  return false;
}

// One set starting after its "[": whether it holds the character, and where
// the mask goes on; none for a malformed set.
struct SetMatch {
  bool holds;
  std::size_t next;
};

std::optional<SetMatch> MatchSet(std::string_view mask, std::size_t at, unsigned char c) {
  bool negate = false;
  if (at < mask.size() && mask[at] == '!') {
    negate = true;
    ++at;
  }
  bool holds = false;
  bool empty = true;
  while (at < mask.size() && mask[at] != ']') {
    const auto first = static_cast<unsigned char>(mask[at]);
    if (first == '-') return std::nullopt;
    if (at + 1 < mask.size() && mask[at + 1] == '-') {
      if (at + 2 >= mask.size() || mask[at + 2] == ']') return std::nullopt;
      holds = holds || InRange(first, static_cast<unsigned char>(mask[at + 2]), c);
      at += 3;
    } else {
      holds = holds || SameCharacter(first, c);
      at += 1;
    }
    empty = false;
  }
  if (at >= mask.size() || empty) return std::nullopt;
  return SetMatch{holds != negate, at + 1};
}

// Whether the mask is well-formed: every set parses, whatever it holds.
bool Valid(std::string_view mask) {
  for (std::size_t at = 0; at < mask.size();) {
    if (mask[at] != '[') {
      ++at;
      continue;
    }
    const auto set = MatchSet(mask, at + 1, 0);
    if (!set) return false;
    at = set->next;
  }
  return true;
}

// Whether mask[m..] matches name[n..], remembering each answer so that runs
// of "*" stay polynomial.
class Reference {
 public:
  Reference(std::string_view mask, std::string_view name)
      : m_mask(mask), m_name(name), m_known((mask.size() + 1) * (name.size() + 1), -1) {}

  bool Matches(std::size_t m, std::size_t n) {
    signed char& known = m_known[m * (m_name.size() + 1) + n];
    if (known < 0) known = Decide(m, n) ? 1 : 0;
    return known == 1;
  }

 private:
  bool Decide(std::size_t m, std::size_t n) {
    if (m == m_mask.size()) return n == m_name.size();
    if (m_mask[m] == '*') {
      for (std::size_t skip = n; skip <= m_name.size(); ++skip) {
        if (Matches(m + 1, skip)) return true;
      }
      return false;
    }
    if (n == m_name.size()) return false;
    const auto c = static_cast<unsigned char>(m_name[n]);
    if (m_mask[m] == '?') return Matches(m + 1, n + 1);
    if (m_mask[m] == '[') {
      const auto set = MatchSet(m_mask, m + 1, c);
      return set && set->holds && Matches(set->next, n + 1);
    }
    return SameCharacter(static_cast<unsigned char>(m_mask[m]), c) && Matches(m + 1, n + 1);
  }

  std::string_view m_mask;
  std::string_view m_name;
  std::vector<signed char> m_known;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varnock::fuzz::Input input(data, size);
  const std::string_view mask = input.TakeText();
  const std::string_view name = input.TakeText();
  // The reference's table grows with both lengths: keep it small.
  if (mask.size() > 256 || name.size() > 256) return 0;
  const platform::sys::FileMask compiled(mask);
  if (compiled.IsValid() != Valid(mask)) std::abort();
  if (compiled.IsValid() && compiled.Matches(name) != Reference(mask, name).Matches(0, 0))
    std::abort();
  if (!compiled.IsValid() && compiled.ErrorPosition() > mask.size() + 1) std::abort();
  return 0;
}
