// A GUID's registry form: StringFromGUID2's braced upper-case text and the
// ANSI text both ways.
#include "platform/ole/guid_text.h"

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

TEST(GuidText, ReadsTheRegistryFormBack) {
  constexpr GUID guid{0x548DF475, 0xC70D, 0x431F, {0xAA, 0x54, 0xF7, 0x55, 0x29, 0x86, 0xF0, 0x15}};
  EXPECT_EQ(GuidText(guid), "{548DF475-C70D-431F-AA54-F7552986F015}");
  EXPECT_EQ(GuidFromText("{548DF475-C70D-431F-AA54-F7552986F015}"), guid);
  EXPECT_EQ(GuidFromText("{548df475-c70d-431f-aa54-f7552986f015}"), guid) << "either case";
  const char* refused[] = {
      "548DF475-C70D-431F-AA54-F7552986F015",     // no braces
      "{548DF475-C70D-431F-AA54-F7552986F01}",    // a digit short
      "{548DF475-C70D-431F-AA54-F7552986F0155}",  // a digit over
      "{548DF475+C70D-431F-AA54-F7552986F015}",   // a wrong separator
      "{548DF475-C70D-431F-AA54-F7552986F0G5}",   // not hexadecimal
      "",
  };
  for (const char* text : refused) EXPECT_FALSE(GuidFromText(text)) << text;
}

}  // namespace
