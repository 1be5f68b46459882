// Code page conversions to and from UTF-16: ANSI (UTF-8), OEM (CP866),
// bad input and unknown code pages.
#include "platform/sys/code_pages.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace {

using namespace platform::sys;

struct RoundTrip {
  const char* why;
  UINT code_page;
  std::string bytes;
  std::u16string wide;
};

const RoundTrip kRoundTrips[] = {
    {"ANSI is UTF-8", CP_ACP, "Привет, world", u"Привет, world"},
    {"UTF-8 by number", CP_UTF8, "\xE2\x82\xAC \xF0\x9F\x98\x80", u"€ \U0001F600"},
    {"OEM is CP866", CP_OEMCP, "\x8F\xE0\xA8\xA2\xA5\xE2", u"Привет"},
    {"CP866 by number", CP_OEM_866, "\xF0\xF1 \xB0", u"Ёё ░"},
    {"Windows-1251", CP_WINDOWS_1251, "\xCF\xF0\xE8\xE2\xE5\xF2 \xA8\xB8", u"Привет Ёё"},
    {"the empty text", CP_OEMCP, "", u""},
    {"an embedded zero", CP_ACP, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
};

class CodePages : public testing::TestWithParam<RoundTrip> {};

TEST_P(CodePages, ConvertBothWays) {
  const RoundTrip& c = GetParam();
  EXPECT_EQ(ToWide(c.bytes, c.code_page), c.wide);
  EXPECT_EQ(FromWide(c.wide, c.code_page), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Sys, CodePages, testing::ValuesIn(kRoundTrips));

TEST(CodePages, BadUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(ToWide("a\xFF"
                   "b"),
            u"a\uFFFDb");
  EXPECT_EQ(ToWide("\xC3"), u"\uFFFD") << "a sequence cut off at the end";
  EXPECT_EQ(ToWide("\xED\xA0\x80x").back(), u'x') << "an encoded surrogate";
}

TEST(CodePages, UnrepresentableCharactersBecomeQuestionMarks) {
  EXPECT_EQ(FromWide(u"Ж€\U0001F600z", CP_OEMCP), "\x86??z");
  EXPECT_EQ(FromWide(u"日本", CP_WINDOWS_1251), "??");
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(FromWide(std::u16string_view(lone, 3), CP_ACP),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(FromWide(std::u16string_view(lone, 3), CP_OEMCP), "a?b");
}

TEST(CodePages, AnsiAndOem) {
  EXPECT_EQ(AnsiToOem("Папка/файл.txt"), "\x8F\xA0\xAF\xAA\xA0/\xE4\xA0\xA9\xAB.txt");
  EXPECT_EQ(OemToAnsi("\x8F\xA0\xAF\xAA\xA0/\xE4\xA0\xA9\xAB.txt"), "Папка/файл.txt");
  EXPECT_EQ(AnsiToOem("ü"), "?");
}

TEST(CodePages, UnknownCodePageGivesNothing) {
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(ToWide("abc", 437), u"");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FromWide(u"abc", 12345), "");
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
