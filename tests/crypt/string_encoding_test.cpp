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

}  // namespace
}  // namespace platform::crypt
