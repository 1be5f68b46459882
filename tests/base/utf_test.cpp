// UTF-8 and UTF-16 conversions of well-formed text, judged by iconv, and
// the refusal of ill-formed text.
#include "platform/base/utf.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>

namespace {

using namespace platform::base;

// iconv's conversion of the whole text from one encoding to another.
std::string Iconv(const char* to, const char* from, std::string_view text) {
  const iconv_t handle = iconv_open(to, from);
  EXPECT_NE(handle, reinterpret_cast<iconv_t>(-1));  // NOLINT(performance-no-int-to-ptr)
  std::string output(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  EXPECT_NE(iconv(handle, &in, &in_left, &out, &out_left), static_cast<std::size_t>(-1));
  iconv_close(handle);
  output.resize(output.size() - out_left);
  return output;
}

// Utf16FromUtf8 into room of the longest result, cut to what it wrote.
std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
  std::u16string wide(text.size(), u'\0');
  const auto count = platform::base::Utf16FromUtf8(text, wide);
  if (!count) return std::nullopt;
  wide.resize(*count);
  return wide;
}

// Utf8FromUtf16 into a string of its own.
std::optional<std::string> Utf8FromUtf16(std::u16string_view wide) {
  std::string narrow;
  if (!platform::base::Utf8FromUtf16(wide, narrow)) return std::nullopt;
  return narrow;
}

std::string Bytes(std::u16string_view wide) {
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

TEST(Utf, WellFormedTextConvertsAsIconvConvertsIt) {
  // Every length of sequence, each at its boundaries, and a long mixed text.
  std::string text = "plain ";
  for (const char32_t value : {0x7FU, 0x80U, 0x7FFU, 0x800U, 0xD7FFU, 0xE000U, 0xFFFDU, 0xFFFFU,
                               0x10000U, 0x1F600U, 0x10FFFFU}) {
    text += Iconv("UTF-8", "UTF-32LE",
                  std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  }
  for (int i = 0; i < 1000; ++i) text += "Иванов Иван Иванович, ООО «Ромашка» € ";
  EXPECT_TRUE(IsWellFormedUtf8(text));
  const auto wide = Utf16FromUtf8(text);
  ASSERT_TRUE(wide);
  EXPECT_EQ(Bytes(*wide), Iconv("UTF-16LE", "UTF-8", text));
  const auto narrow = Utf8FromUtf16(*wide);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(*narrow, text);
  EXPECT_EQ(Utf16FromUtf8(""), std::u16string());
}

// ASCII runs go 16 characters at a time: runs that end before, at and after
// a block's end, letters of every length across a block's end, and the
// 4096 octets after which the narrow form is appended.
TEST(Utf, RunsOfAsciiEndAnywhereAsIconvWouldHaveThem) {
  const std::string letters[] = {"\xD0\x96", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  for (std::size_t run = 0; run <= 34; ++run) {
    for (const std::string& letter : letters) {
      SCOPED_TRACE(std::to_string(run) + " " + std::to_string(letter.size()));
      const std::string text = std::string(run, 'a') + letter + std::string(run, 'b') + letter;
      const auto wide = Utf16FromUtf8(text);
      ASSERT_TRUE(wide);
      EXPECT_EQ(Bytes(*wide), Iconv("UTF-16LE", "UTF-8", text));
      EXPECT_EQ(Utf8FromUtf16(*wide), text);
    }
  }
  for (const std::size_t run : {4094u, 4095u, 4096u, 4097u}) {
    for (const std::string& letter : letters) {
      const std::string text = std::string(run, 'a') + letter + std::string(40, 'c') + letter;
      const auto wide = Utf16FromUtf8(text);
      ASSERT_TRUE(wide);
      EXPECT_EQ(Utf8FromUtf16(*wide), text);
    }
  }
}

TEST(Utf, IllFormedOctetsAfterAnAsciiRunAreRefusedWithNothingLeft) {
  for (std::size_t run = 0; run <= 34; ++run) {
    for (const char* bad : {"\x80", "\xFF", "\xD0", "\xE2\x82"}) {
      SCOPED_TRACE(std::to_string(run) + " " + bad);
      const std::string text = std::string(run, 'a') + bad + std::string(20, 'z');
      std::u16string wide(text.size(), u'\0');
      EXPECT_FALSE(platform::base::Utf16FromUtf8(text, wide));
      EXPECT_EQ(wide, std::u16string(text.size(), u'\0'));
      // At the very end too: a sequence cut short.
      EXPECT_FALSE(Utf16FromUtf8(std::string(run, 'a') + bad));
    }
    for (const char16_t lone : {u'\xD800', u'\xDC00'}) {
      std::u16string wide(run, u'a');
      wide += lone;
      wide += std::u16string(20, u'z');
      std::string narrow = "kept";
      EXPECT_FALSE(platform::base::Utf8FromUtf16(wide, narrow));
      EXPECT_EQ(narrow, "kept");
    }
  }
}

TEST(Utf, Utf8FromUtf16AppendsToWhatIsThere) {
  std::string narrow = "a: ";
  ASSERT_TRUE(platform::base::Utf8FromUtf16(u"Жук", narrow));
  EXPECT_EQ(narrow, "a: \xD0\x96\xD1\x83\xD0\xBA");
}

TEST(Utf, IllFormedTextIsRefused) {
  const char* const ill_formed[] = {
      "\x80",              // a continuation octet alone
      "\xC0\x80",          // an overlong form
      "\xE0\x80\xAF",      // an overlong form of three octets
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xD0",              // cut short
      "\xD0\x41",          // a lead octet without its continuation
      "\xFF",
  };
  for (const char* text : ill_formed) {
    SCOPED_TRACE(text);
    const std::string whole = std::string("ok ") + text + " ok";
    EXPECT_FALSE(IsWellFormedUtf8(whole));
    EXPECT_FALSE(Utf16FromUtf8(whole));
    EXPECT_EQ(Utf8SequenceLength(text), 0u);
  }
  for (const std::u16string& wide : {std::u16string(u"a\xD800"), std::u16string(u"\xDC00 b"),
                                     std::u16string(u"\xD800\xD800\xDC00")}) {
    EXPECT_FALSE(Utf8FromUtf16(wide));
  }
}

TEST(Utf, SequenceLengthIsThatOfTheFirstCharacter) {
  EXPECT_EQ(Utf8SequenceLength(""), 0u);
  EXPECT_EQ(Utf8SequenceLength("aЖ"), 1u);
  EXPECT_EQ(Utf8SequenceLength("\x01"), 1u);
  EXPECT_EQ(Utf8SequenceLength("Жa"), 2u);
  EXPECT_EQ(Utf8SequenceLength("€a"), 3u);
  EXPECT_EQ(Utf8SequenceLength("😀a"), 4u);
}

struct FirstCharactersCase {
  std::string_view text;
  std::size_t count;
  std::string_view first;
};

TEST(Utf, FirstCharactersNeverCutsACharacter) {
  const FirstCharactersCase cases[] = {
      {"abc", 2, "ab"},   {"abc", 3, "abc"}, {"abc", 7, "abc"},
      {"", 1, ""},        {"Жук", 0, ""},    {"Жук", 1, "Ж"},  // two octets each
      {"a€😀b", 3, "a€😀"},                                      // three and four octets
  };
  for (const FirstCharactersCase& c : cases) {
    EXPECT_EQ(FirstCharacters(c.text, c.count), c.first) << c.text << " " << c.count;
  }
}

}  // namespace
