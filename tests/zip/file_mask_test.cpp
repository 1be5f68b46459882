// File-mask matching: wildcards, sets, case, and the malformed masks.
#include "platform/sys/file_mask.h"

#include <gtest/gtest.h>

namespace {

using platform::sys::FileMask;

// Builds masks from text and checks, table by table, which names they match and how malformed ones
// are reported. A row of the first table gives a mask, a name, the expected result and the reason
// printed when it fails. A malformed mask raises nothing on construction: the object says that it
// is invalid, holds a message with the position of the error, and matches no name tried here.
struct MatchCase {
  const char* mask;
  const char* name;
  bool matches;
  const char* reason;
};

class FileMaskMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FileMaskMatch, MatchesTheWholeName) {
  const MatchCase& c = GetParam();
  const FileMask mask(c.mask);
  // Must stop here: an invalid mask matches nothing, so rows that expect no match would pass for
  // the wrong reason.
  ASSERT_TRUE(mask.IsValid()) << c.mask;
  EXPECT_EQ(mask.Matches(c.name), c.matches) << c.reason;
}

// In "*a*b" against "xaxxab" the first star takes "x" and the second has to grow to "xxa" before
// the final "b" fits. "dir\\*" refuses "dirx\\a" because the separator is part of what must match.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileMaskMatch,
    ::testing::Values(MatchCase{"*", "", true, "a star matches nothing"},
                      MatchCase{"*", "dir\\sub\\a.txt", true, "a star crosses backslashes"},
                      MatchCase{"*.xml", "dir\\a.XML", true, "case of ASCII letters ignored"},
                      MatchCase{"*.xml", "a.xml.bak", false, "the whole name must match"},
                      MatchCase{"dir\\*", "dir\\sub\\a", true, "below a folder"},
                      MatchCase{"dir\\*", "dirx\\a", false, "another folder"},
                      MatchCase{"a?c", "abc", true, "one character"},
                      MatchCase{"a?c", "ac", false, "exactly one character"},
                      MatchCase{"[a-c]x", "Bx", true, "range without case"},
                      MatchCase{"[a-c]x", "dx", false, "outside the range"},
                      MatchCase{"[!a-c]x", "dx", true, "negated set"},
                      MatchCase{"[!a-c]x", "ax", false, "negated set excludes"},
                      MatchCase{"[xyz]", "Y", true, "single characters"},
                      MatchCase{"*a*b", "xaxxab", true, "backtracking star"},
                      MatchCase{"", "", true, "empty mask, empty name"},
                      MatchCase{"", "a", false, "empty mask matches nothing else"},
                      MatchCase{"отчёт*", "отчёт.txt", true, "bytes beyond ASCII as they are"},
                      MatchCase{"a;b", "a;b", true, "a semicolon is ordinary"},
                      MatchCase{"dir/*", "dir\\sub\\a", true, "a slash matches a backslash"},
                      MatchCase{"dir\\a", "dir/a", true, "and the other way round"},
                      MatchCase{"dir[/]a", "dir\\a", true, "in a set too"},
                      MatchCase{"dir/a", "dir_a", false, "a separator is no other byte"}),
    [](const auto& param_info) { return std::to_string(param_info.index); });

struct InvalidCase {
  const char* mask;
  const char* message;
};

class FileMaskInvalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(FileMaskInvalid, GivesTheRunTimeMessage) {
  const FileMask mask(GetParam().mask);
  EXPECT_FALSE(mask.IsValid());
  EXPECT_EQ(mask.ErrorMessage(), GetParam().message);
  EXPECT_FALSE(mask.Matches("anything"));
}

// Positions count from 1. An unclosed set is reported one past the end: "[abc" has 4 characters
// and gives 5. Otherwise the offending character is named: the "]" of the empty set in "x[]" is at
// 3, the hyphen without a lower bound in "[-a]" at 2, the one without an upper bound in "[a-]" at
// 3.
INSTANTIATE_TEST_SUITE_P(Cases, FileMaskInvalid,
                         ::testing::Values(InvalidCase{"[abc", "'[abc' is an invalid mask at (5)"},
                                           InvalidCase{"x[]", "'x[]' is an invalid mask at (3)"},
                                           InvalidCase{"[-a]", "'[-a]' is an invalid mask at (2)"},
                                           InvalidCase{"[a-]", "'[a-]' is an invalid mask at (3)"},
                                           InvalidCase{"*.[!", "'*.[!' is an invalid mask at (5)"}),
                         [](const auto& param_info) { return std::to_string(param_info.index); });

}  // namespace
