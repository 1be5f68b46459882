// The VARIANT owner: the values it is made from, moves and received results.
#include "platform/ole/owned_variant.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/ole/bstr_text.h"

namespace {

TEST(OwnedVariant, HoldsTheValuesItIsMadeFrom) {
  const OwnedVariant text("каталог");
  ASSERT_EQ(text.Type(), VT_BSTR);
  EXPECT_EQ(AnsiFromBstr(text.Get().bstrVal), "каталог");
  const OwnedVariant yes(true);
  ASSERT_EQ(yes.Type(), VT_BOOL);
  EXPECT_EQ(yes.Get().boolVal, VARIANT_TRUE);
  const OwnedVariant number(std::int32_t{-7});
  ASSERT_EQ(number.Type(), VT_I4);
  EXPECT_EQ(number.Get().lVal, -7);
  EXPECT_EQ(OwnedVariant().Type(), VT_EMPTY);
}

TEST(OwnedVariant, MovesItsValueAndClearsBeforeReceiving) {
  OwnedVariant first("first");
  OwnedVariant second = std::move(first);
  EXPECT_EQ(first.Type(), VT_EMPTY);
  EXPECT_EQ(AnsiFromBstr(second.Get().bstrVal), "first");
  VARIANT* out = second.Receive();
  EXPECT_EQ(out->vt, VT_EMPTY);
  out->vt = VT_BSTR;
  out->bstrVal = BstrFromAnsi("second");
  EXPECT_EQ(AnsiFromBstr(second.Get().bstrVal), "second");
}

}  // namespace
