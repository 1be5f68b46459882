// The two signed attributes the signer builds itself: the signing time in
// UTC and the signing-certificate-v2 value.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>

#include "platform/crypt/der_writer.h"
#include "platform/crypt/hashing.h"
#include "signer/signing_certificate.h"
#include "signer/signing_time.h"
#include "tests/crypt/signed_message_test_support.h"

namespace varnock {
namespace {

using namespace varnock::testing;
using platform::crypt::Bytes;
using platform::crypt::DerElementOf;
using platform::crypt::testing::SigningChain;

// The local zone for one scope.
class LocalZone {
 public:
  // Changes the TZ of the whole process, not of one thread. The old value is copied into a string
  // first, because setenv may invalidate the pointer getenv returned.
  explicit LocalZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) m_old = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    // A TZ that was absent is removed again rather than set to "", since an empty TZ selects UTC
    // instead of the system's zone.
    if (m_old) {
      ::setenv("TZ", m_old->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> m_old;
};

// The fields are read in the zone in force at the call, so a LocalZone must be alive. With
// tm_isdst at -1, mktime itself decides whether summer time applies.
std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

Bytes UtcTime(const std::string& text) {
  return DerElementOf(0x17, Bytes(text.begin(), text.end()));
}

TEST(SigningTime, TheLocalMomentInUtc) {
  {
    const LocalZone zone("MSK-3");  // three hours east of UTC, no daylight saving
    EXPECT_EQ(UtcTimeValue(Local(2024, 1, 2, 3, 15, 0)), UtcTime("240102001500Z"));
    // 02:05:09 less three hours is 23:05:09 on 31 December 2023, so the text starts with 231231.
    EXPECT_EQ(UtcTimeValue(Local(2024, 1, 1, 2, 5, 9)), UtcTime("231231230509Z"))
        << "the day and the year roll back";
  }
  {
    // Summer time counts too: the attribute names the true moment.
    const LocalZone zone("EST5EDT,M3.2.0,M11.1.0");
    // On 1 July this zone is four hours behind UTC, so 08:00:07 becomes 12:00:07. The winter
    // offset of five hours would give 13:00:07.
    EXPECT_EQ(UtcTimeValue(Local(2024, 7, 1, 8, 0, 7)), UtcTime("240701120007Z"));
  }
}

TEST(SigningTime, NowHasThirteenCharacters) {
  const Bytes value = SigningTimeValue();
  // One tag octet, one length octet and thirteen characters. The clock moves, so only the shape is
  // checked.
  ASSERT_EQ(value.size(), 15u);
  EXPECT_EQ(value[0], 0x17);
  EXPECT_EQ(value[14], 'Z');
}

struct KeyCase {
  KeyType type;
  platform::crypt::ALG_ID hash;
  std::size_t hash_size;
};

TEST(SigningCertificateV2, OneCertIdOfTheSignersCertificate) {
  for (const KeyCase& test :
       {KeyCase{KeyType::kGost2012_256, platform::crypt::CALG_GR3411_2012_256, 32},
        KeyCase{KeyType::kGost2012_512, platform::crypt::CALG_GR3411_2012_512, 64}}) {
    TemporaryProfile profile;
    const SigningChain chain(profile, test.type);
    const Bytes hash = *platform::crypt::HashCertificate(test.hash, chain.context.Der());
    ASSERT_EQ(hash.size(), test.hash_size);
    // The serial 9F 01 .. keeps the leading zero its encoding has.
    ASSERT_EQ(chain.context.SerialNumber().back(), 0x00);
    const Bytes expected = platform::crypt::testing::SigningCertificateV2(chain, hash);
    EXPECT_EQ(BuildSigningCertificateV2(chain.context, false), expected);

    Bytes attribute_content{0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                            0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F};
    // With true the builder returns a whole attribute: a SEQUENCE of the object identifier and a
    // SET holding the same value that false returns bare.
    const Bytes set = DerElementOf(0x31, expected);
    attribute_content.insert(attribute_content.end(), set.begin(), set.end());
    EXPECT_EQ(BuildSigningCertificateV2(chain.context, true),
              DerElementOf(0x30, attribute_content));
  }
}

// Without a matching digest both forms must give nullopt, not an empty value or an attribute
// around nothing.
TEST(SigningCertificateV2, NoneForAKeyWithoutADigest) {
  for (const KeyType type : {KeyType::kGost2001, KeyType::kRsa}) {
    const TestAuthority root = TestAuthority::CreateRoot(CertificateSpec().WithKey(type));
    EXPECT_EQ(BuildSigningCertificateV2(root.Certificate().Context(), false), std::nullopt);
    EXPECT_EQ(BuildSigningCertificateV2(root.Certificate().Context(), true), std::nullopt);
  }
}

}  // namespace
}  // namespace varnock
