// The DER writer: lengths in both forms, OID elements and INTEGER contents,
// bad OIDs.
#include "platform/crypt/der_writer.h"

#include <gtest/gtest.h>

#include <climits>

namespace platform::crypt {
namespace {

struct LengthCase {
  std::size_t length;
  Bytes header;
  const char* why;
};

TEST(DerElementOf, LengthsInShortAndLongForm) {
  const LengthCase cases[] = {
      {0, {0x04, 0x00}, "empty content"},
      {127, {0x04, 0x7F}, "the longest short form"},
      {128, {0x04, 0x81, 0x80}, "the shortest long form"},
      {255, {0x04, 0x81, 0xFF}, "one length octet"},
      {256, {0x04, 0x82, 0x01, 0x00}, "two length octets"},
      {65536, {0x04, 0x83, 0x01, 0x00, 0x00}, "three length octets, no leading zero"},
  };
  for (const LengthCase& test : cases) {
    const Bytes content(test.length, 0x5A);
    const Bytes element = DerElementOf(0x04, content);
    ASSERT_EQ(element.size(), test.header.size() + test.length) << test.why;
    EXPECT_EQ(Bytes(element.begin(), element.begin() + test.header.size()), test.header)
        << test.why;
    EXPECT_EQ(Bytes(element.begin() + test.header.size(), element.end()), content) << test.why;
  }
}

TEST(DerOid, ArcsInBase128) {
  EXPECT_EQ(DerOid("1.2.840.113549.1.9.5"),
            (Bytes{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05}));
  EXPECT_EQ(DerOid("1.2.643.7.1.1.2.2"),
            (Bytes{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02}));
  EXPECT_EQ(DerOid("2.999.3"), (Bytes{0x06, 0x03, 0x88, 0x37, 0x03})) << "first arcs beyond 127";
  EXPECT_EQ(DerOid("0.0"), (Bytes{0x06, 0x01, 0x00}));
}

TEST(DerOid, RefusesTextThatIsNoOid) {
  for (const char* bad : {"", "1", "1.", ".1.2", "1..2", "1.2a", "3.1", "1.40", " 1.2", "1.2 "}) {
    EXPECT_FALSE(DerOid(bad)) << '"' << bad << '"';
  }
}

TEST(DerIntegerContent, TwosComplementWithoutRedundantOctets) {
  const std::pair<std::int32_t, Bytes> cases[] = {
      {0, {0x00}},
      {1, {0x01}},
      {127, {0x7F}},
      {128, {0x00, 0x80}},  // a non-negative number whose top bit is set
      {256, {0x01, 0x00}},
      {-1, {0xFF}},
      {-128, {0x80}},
      {-129, {0xFF, 0x7F}},
      {INT_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
      {INT_MIN, {0x80, 0x00, 0x00, 0x00}},
  };
  for (const auto& [value, content] : cases) EXPECT_EQ(DerIntegerContent(value), content) << value;
}

}  // namespace
}  // namespace platform::crypt
