// Texts at the interface boundary: BSTR to ANSI text and back, and the BSTR
// owner of nested calls.
#include "frame/bstr_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ole/automation.h"

namespace varnock {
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
  BSTR euro = BstrFromAnsi("€");
  EXPECT_EQ(SysStringLen(euro), 1u);
  EXPECT_EQ(euro[0], u'\u20AC');
  // Taking the text frees the BSTR.
  EXPECT_EQ(TakeAnsi(euro), "€");
  EXPECT_EQ(TakeAnsi(nullptr), "");
}

TEST(TBstr, OwnsTheArgumentAndTheResultOfACall) {
  TBstr argument("Выберите сертификат ");
  EXPECT_EQ(argument.Text(), "Выберите сертификат ");
  TBstr result;
  EXPECT_EQ(result.Get(), nullptr);
  EXPECT_EQ(result.Text(), "");
  *result.Receive() = BstrFromAnsi("first");
  // Receiving again frees the earlier text before the call fills it.
  BSTR* out = result.Receive();
  EXPECT_EQ(*out, nullptr);
  *out = BstrFromAnsi("second");
  EXPECT_EQ(result.Text(), "second");
}

}  // namespace
}  // namespace varnock
