// BSTR allocation: the length prefix, the terminator and the null BSTR.
#include <gtest/gtest.h>

#include "platform/ole/automation.h"

namespace {

TEST(Bstr, KeepsLengthAndTerminator) {
  BSTR text = SysAllocStringLen(u"ab\0c", 4);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(text[4], u'\0');
  EXPECT_EQ(text[2], u'\0');  // embedded zeros survive
  SysFreeString(text);
}

TEST(Bstr, ALengthBeyondWhatItsPrefixCountsIsRefused) {
  // Its octets would overflow the 32-bit prefix.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000U), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFU), nullptr);
}

TEST(Bstr, NullIsTheEmptyText) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

}  // namespace
