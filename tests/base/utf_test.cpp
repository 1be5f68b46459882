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
