// Base64 texts of requests and responses: the request form the peer reads,
// and the armoured and bare forms a response comes in.
#include "platform/crypt/string_encoding.h"

#include <gtest/gtest.h>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

TEST(BinaryToString, RequestFormHasLinesOf64BetweenItsHeaders) {
  const Bytes octets(100, 0xFF);
  const auto text = BinaryToString(octets, CRYPT_STRING_BASE64REQUESTHEADER);
  ASSERT_TRUE(text);
  const std::string line(64, '/');
  EXPECT_EQ(*text, "-----BEGIN NEW CERTIFICATE REQUEST-----\r\n" + line + "\r\n" + line +
                       "\r\n/////w==\r\n-----END NEW CERTIFICATE REQUEST-----\r\n");
  EXPECT_FALSE(BinaryToString(octets, CRYPT_STRING_BASE64_ANY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

TEST(StringToBinary, ArmouredAndBareBase64Decode) {
  const Bytes octets{0x30, 0x03, 0x02, 0x01, 0x07};
  for (const char* text : {"MAMCAQc=", " MAM\r\nCAQc=\r\n",
                           "-----BEGIN CERTIFICATE-----\nMAMCAQc=\n-----END CERTIFICATE-----\n"}) {
    EXPECT_EQ(StringToBinary(text, CRYPT_STRING_BASE64_ANY), octets) << text;
  }
  for (const char* text : {"", "MAMCAQc", "MA=CAQc=", "MAMC*Qc=", "-----BEGIN X-----\nMAMCAQc="}) {
    EXPECT_FALSE(StringToBinary(text, CRYPT_STRING_BASE64_ANY)) << text;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_DATA))) << text;
  }
}

Bytes Octets(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

TEST(StringToBinary, Base64AloneSkipsBlanksUnlessStrict) {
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
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(StringToBinary(entry.text, entry.flags), entry.expected) << entry.reason;
    if (!entry.expected) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_INVALID_DATA)))
          << entry.reason;
    }
  }
}

TEST(StringToBinary, RefusesWhatDoesNotFitItsRoom) {
  EXPECT_EQ(StringToBinary("QUJDREVG", CRYPT_STRING_BASE64, 6), Octets("ABCDEF"));
  EXPECT_FALSE(StringToBinary("QUJDREVG", CRYPT_STRING_BASE64, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_MORE_DATA)));
  EXPECT_FALSE(StringToBinary("QUJDRA==", CRYPT_STRING_BASE64, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(HresultFromWin32(ERROR_MORE_DATA)));
}

}  // namespace
}  // namespace platform::crypt
