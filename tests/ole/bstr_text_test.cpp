// Texts at the interface boundary: BSTR to ANSI text and back, and the BSTR
// owner.
#include "platform/ole/bstr_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <utility>

#include "platform/ole/automation.h"
#include "platform/ole/owned_bstr.h"

namespace {

TEST(BstrText, NullIsEmptyAndTextsSurviveTheRoundTrip) {
  EXPECT_EQ(AnsiFromBstr(nullptr), "");
  const std::string texts[] = {"", "C:\\temp\\файл.txt", std::string("a\0b", 3), "€ 😀"};
  for (const std::string& text : texts) {
    BSTR wide = BstrFromAnsi(text);
    ASSERT_NE(wide, nullptr);  // the empty text too: callers may pass it on
    EXPECT_EQ(AnsiFromBstr(wide), text);
    SysFreeString(wide);
  }
  // Built in room for one unit per octet, and cut to what the text gives.
  const std::pair<std::string, std::u16string> conversions[] = {{"Иван", u"Иван"},
                                                                {"😀", u"😀"},
                                                                {"a\xFF\xD0z", u"a\uFFFD\uFFFDz"},
                                                                {"\xE2\x82", u"\uFFFD\uFFFD"}};
  for (const auto& [text, wide] : conversions) {
    BSTR converted = BstrFromAnsi(text);
    EXPECT_EQ(BstrView(converted), wide);
    EXPECT_EQ(converted[SysStringLen(converted)], u'\0');
    SysFreeString(converted);
  }
  BSTR euro = BstrFromAnsi("€");
  EXPECT_EQ(SysStringLen(euro), 1u);
  EXPECT_EQ(euro[0], u'\u20AC');
  // Taking the text frees the BSTR.
  EXPECT_EQ(TakeAnsi(euro), "€");
  EXPECT_EQ(TakeAnsi(nullptr), "");
}

// BstrFromAnsiRead of `text` handed over at most `piece` octets a read: a
// block of the conversion ends wherever a read does.
OwnedBstr ReadInPieces(const std::string& text, std::size_t piece) {
  std::size_t at = 0;
  return OwnedBstr(BstrFromAnsiRead(text.size(), [&](std::span<char> room) {
    const std::size_t count = std::min({piece, room.size(), text.size() - at});
    std::copy_n(text.data() + at, count, room.data());
    at += count;
    return count;
  }));
}

TEST(BstrText, ATextReadInBlocksIsTheTextConvertedWhole) {
  // Letters of every length, and ill-formed octets whose conversion must not
  // change with where a block ends: a lead octet before ASCII, an ill-formed
  // lead before a whole letter, a letter cut short before a whole one, lone
  // continuations, octets that lead nothing, a letter cut short at the end.
  const std::string texts[] = {
      "plain ASCII text, longer than one block of sixteen octets",
      "Иванов Иван Иванович, ООО «Ромашка» € 😀 ok",
      "a\xE2"
      "A\xE2\x82\xAC b\xC0\xE2\x82\xAC c\xE2\x82\xF0\x9F\x98\x80 d",
      "\x80\x80x\xBF\xF8\xF5\xFF\xC1\x81 Ж \xED\xA0\x80 \xF4\x90\x80\x80 z",
      "ends cut short \xF0\x9F\x98",
      "",
  };
  for (const std::string& text : texts) {
    const OwnedBstr whole(BstrFromAnsi(text));
    for (const std::size_t piece : {1u, 2u, 3u, 4u, 5u, 7u, 16u, 1000u}) {
      SCOPED_TRACE(text + " in pieces of " + std::to_string(piece));
      const OwnedBstr read = ReadInPieces(text, piece);
      ASSERT_NE(read.Get(), nullptr);
      EXPECT_EQ(BstrView(read.Get()), BstrView(whole.Get()));
    }
  }
}

TEST(BstrText, ATextReadPastItsAnnouncedLengthIsRefused) {
  std::size_t reads = 0;
  EXPECT_THROW(BstrFromAnsiRead(4,
                                [&](std::span<char> room) {
                                  ++reads;
                                  std::fill_n(room.data(), 3, 'x');
                                  return std::size_t{3};
                                }),
               std::bad_alloc);
  EXPECT_EQ(reads, 2u);
}

TEST(OwnedBstr, OwnsTheArgumentAndTheResultOfACall) {
  OwnedBstr argument(BstrFromAnsi("Выберите сертификат "));
  EXPECT_EQ(AnsiFromBstr(argument.Get()), "Выберите сертификат ");
  OwnedBstr result;
  EXPECT_EQ(result.Get(), nullptr);
  *result.Receive() = BstrFromAnsi("first");
  // Receiving again frees the earlier text before the call fills it.
  BSTR* out = result.Receive();
  EXPECT_EQ(*out, nullptr);
  *out = BstrFromAnsi("second");
  OwnedBstr moved = std::move(result);
  EXPECT_EQ(result.Get(), nullptr);
  EXPECT_EQ(TakeAnsi(moved.Detach()), "second");
  EXPECT_EQ(moved.Get(), nullptr);
}

}  // namespace
