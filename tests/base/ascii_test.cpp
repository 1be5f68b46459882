// ASCII case without the locale: letters beyond ASCII are left alone, so
// Cyrillic text and UTF-8 octets never fold, whatever locale a host sets.
#include "platform/base/ascii.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using platform::base::AsciiEqualIgnoringCase;
using platform::base::AsciiLowercase;
using platform::base::AsciiStartsWithIgnoringCase;
using platform::base::AsciiUppercase;

TEST(Ascii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUppercase("Trusted-People_1 я"), "TRUSTED-PEOPLE_1 я");
  EXPECT_EQ(AsciiLowercase("HKEY_Current_USER Я"), "hkey_current_user Я");
  EXPECT_EQ(AsciiUppercase(std::string("\xE0\xFF", 2)), std::string("\xE0\xFF", 2));
  EXPECT_EQ(platform::base::AsciiUpper(u'я'), u'я');
}

TEST(Ascii, ComparesWithoutCase) {
  struct Case {
    const char* why;
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"letters in either case", "Varnock.Helper", "varnock.HELPER", true},
      {"lengths differ", "MY", "MYX", false},
      {"digits and signs as they are", "a-1", "A_1", false},
      {"Cyrillic keeps its case", "Мой", "МОЙ", false},
      {"empty texts", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiEqualIgnoringCase(c.a, c.b), c.equal) << c.why;
  }
  EXPECT_TRUE(AsciiEqualIgnoringCase(u"signFile", u"SIGNFILE"));
  EXPECT_FALSE(AsciiEqualIgnoringCase(u"файл", u"ФАЙЛ"));
  EXPECT_TRUE(AsciiStartsWithIgnoringCase("HTTPS://host/x.crl", "https://"));
  EXPECT_FALSE(AsciiStartsWithIgnoringCase("http", "https://"));
}

TEST(Ascii, IgnoresTheLocale) {
  // A locale whose case rules differ for "i" would change std::toupper.
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(AsciiUppercase("mime"), "MIME");
  EXPECT_TRUE(AsciiEqualIgnoringCase("FILE", "file"));
  std::setlocale(LC_ALL, "C");
}

}  // namespace
