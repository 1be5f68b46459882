// The owner of secret bytes keeps them whole through growth and moves, and
// always gives them to C functions with a zero after them.
#include "platform/base/secret_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(SecretBytes, GrowsAndShrinksKeepingItsBytes) {
  SecretBytes secret;
  EXPECT_TRUE(secret.Empty());
  EXPECT_STREQ(secret.CString(), "");
  std::string expected;
  // Past several blocks, one octet at a time as a typed password arrives.
  for (int i = 0; i < 300; ++i) {
    const char octet = static_cast<char>('a' + i % 26);
    secret.Append(std::string_view(&octet, 1));
    expected += octet;
    ASSERT_EQ(secret.Text(), expected);
    ASSERT_EQ(secret.CString()[secret.Size()], '\0');
  }
  secret.Resize(3);
  EXPECT_STREQ(secret.CString(), "abc");
  secret.Resize(5);
  EXPECT_EQ(secret.Text(), std::string_view("abc\0\0", 5)) << "what was dropped does not return";
}

TEST(SecretBytes, MovesLeaveNothingBehind) {
  SecretBytes first(std::string_view("пароль"));
  SecretBytes second(std::move(first));
  EXPECT_TRUE(first.Empty());  // NOLINT(bugprone-use-after-move): what a move leaves is the point
  EXPECT_STREQ(second.CString(), "пароль");
  SecretBytes third(std::string_view("old"));
  third = std::move(second);
  EXPECT_EQ(third.Text(), "пароль");
  third.Clear();
  EXPECT_TRUE(third.Empty());
  EXPECT_STREQ(third.CString(), "");
}

}  // namespace
