// CryptStringToBinary for base64: blanks, strictness, padding and room.
#include "platform/crypt/string_to_binary.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

Bytes Octets(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(StringToBinary, DecodesBase64AsThePlatformDoes) {
  const struct {
    const char* reason;
    std::string_view text;
    DWORD flags;
    std::optional<Bytes> expected;
  } cases[] = {
      {"plain", "QUJDREVG", CRYPT_STRING_BASE64, Octets("ABCDEF")},
      {"one padding", "QUI=", CRYPT_STRING_BASE64, Octets("AB")},
      {"two padding", "QQ==", CRYPT_STRING_BASE64, Octets("A")},
      {"blanks and line ends skipped", " QUJD\r\n\tREVG\n", CRYPT_STRING_BASE64, Octets("ABCDEF")},
      {"blanks refused when strict", "QUJD\r\nREVG", CRYPT_STRING_BASE64 | CRYPT_STRING_STRICT,
       std::nullopt},
      {"strict without blanks", "QUJDREVG", CRYPT_STRING_BASE64 | CRYPT_STRING_STRICT,
       Octets("ABCDEF")},
      {"padding inside", "QQ==QUJD", CRYPT_STRING_BASE64, std::nullopt},
      {"three padding", "Q===", CRYPT_STRING_BASE64, std::nullopt},
      {"outside the alphabet", "QU-D", CRYPT_STRING_BASE64, std::nullopt},
      {"not a multiple of 4", "QUJDR", CRYPT_STRING_BASE64, std::nullopt},
      {"empty", "", CRYPT_STRING_BASE64, std::nullopt},
      {"another format", "QUJD", 0, std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(CryptStringToBinary(entry.text, entry.flags), entry.expected) << entry.reason;
    if (!entry.expected) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << entry.reason;
    }
  }
}

TEST(StringToBinary, RefusesWhatDoesNotFitItsRoom) {
  EXPECT_EQ(CryptStringToBinary("QUJDREVG", CRYPT_STRING_BASE64, 6), Octets("ABCDEF"));
  EXPECT_FALSE(CryptStringToBinary("QUJDREVG", CRYPT_STRING_BASE64, 5));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_FALSE(CryptStringToBinary("QUJDRA==", CRYPT_STRING_BASE64, 3));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}

}  // namespace
}  // namespace platform::crypt
