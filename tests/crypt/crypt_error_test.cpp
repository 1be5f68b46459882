// Failures keep their reason: what the cryptography services catch at their
// boundary becomes the last error, with OpenSSL's function and text beside it,
// and nothing escapes.
#include "platform/crypt/crypt_error.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>

#include "platform/base/error_codes.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {
namespace {

TEST(ReportingFailures, KeepsOpenSslsFunctionAndReason) {
  const bool done = ReportingFailures(false, [] {
    const unsigned char garbage[] = {0x30, 0x03, 0x02, 0x01};
    const unsigned char* cursor = garbage;
    if (d2i_X509(nullptr, &cursor, sizeof garbage) == nullptr) {
      ThrowOpenSslFailure("d2i_X509", CRYPT_E_ASN1_BADTAG);
    }
    return true;
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
  const std::string reason = sys::LastErrorReason();
  EXPECT_TRUE(reason.starts_with("d2i_X509: ")) << reason;
  EXPECT_GT(reason.size(), std::string("d2i_X509: ").size()) << "OpenSSL's own text";
  SetLastError(0);
  EXPECT_EQ(sys::LastErrorReason(), "") << "a later error does not inherit the reason";
}

TEST(ReportingFailures, LetsNoExceptionEscape) {
  EXPECT_EQ(ReportingFailures(-1, []() -> int { throw std::runtime_error("broken invariant"); }),
            -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_UNEXPECTED));
  EXPECT_EQ(sys::LastErrorReason(), "broken invariant");
  EXPECT_EQ(ReportingFailures(-1, []() -> int { throw 42; }), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_UNEXPECTED));
  EXPECT_EQ(ReportingFailures(-1, []() -> int { throw CryptError(NTE_BAD_KEYSET); }), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_KEYSET));
  EXPECT_EQ(sys::LastErrorReason(), "") << "no native call failed";
}

}  // namespace
}  // namespace platform::crypt
