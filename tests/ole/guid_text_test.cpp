// StringFromGUID2: the braced upper-case text of a GUID.
#include <gtest/gtest.h>

#include <string>

#include "platform/ole/automation.h"

namespace {

TEST(StringFromGUID2, WritesTheBracedUpperCaseForm) {
  constexpr GUID guid{0x00020400, 0xA0B1, 0x00C2, {0xC0, 0x0d, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}};
  OLECHAR buffer[39];
  ASSERT_EQ(StringFromGUID2(guid, buffer, 39), 39);
  EXPECT_EQ(std::u16string(buffer), u"{00020400-A0B1-00C2-C00D-0123456789AB}");
}

TEST(StringFromGUID2, AnswersZeroWhenTheBufferIsTooSmall) {
  OLECHAR buffer[39] = {u'x'};
  EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, 38), 0);
  EXPECT_EQ(buffer[0], u'x');
  EXPECT_EQ(StringFromGUID2(GUID_NULL, nullptr, 39), 0);
}

}  // namespace
