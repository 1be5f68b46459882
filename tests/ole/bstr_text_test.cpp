// Texts at the interface boundary: BSTR to ANSI text and back, and the BSTR
// owner.
#include "platform/ole/bstr_text.h"

#include <gtest/gtest.h>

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
