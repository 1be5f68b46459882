// The DER reader: what the strict reading and the open-ended one of an
// outer element take and refuse.
#include "platform/crypt/der_reader.h"

#include <gtest/gtest.h>

#include "platform/crypt/certificate.h"

namespace platform::crypt {
namespace {

// Both tables share this row. The octets must outlive the reader and its elements, since the tests
// compare content.data() with addresses inside them. Open-ended rows leave content_size empty even
// when the reading is taken, because the size there is whatever follows content_at.
struct ReadCase {
  Bytes octets;
  std::optional<std::size_t> content_at;    // none when refused
  std::optional<std::size_t> content_size;  // of a strict reading
  const char* why;
};

TEST(DerReader, StrictReadingHoldsTheLengthToTheOctets) {
  const ReadCase cases[] = {
      {{0x30, 0x02, 0x05, 0x00}, 2, 2, "short form"},
      {{0x30, 0x81, 0x01, 0x00}, 3, 1, "long form of one octet"},
      {{0x30, 0x84, 0x00, 0x00, 0x00, 0x01, 0x00}, 6, 1, "four length octets"},
      {{0x30, 0x00, 0xFF}, 2, 0, "octets after the element are left"},
      {{0x30, 0x80, 0x05, 0x00, 0x00, 0x00}, {}, {}, "indefinite"},
      {{0x30, 0x03, 0x05, 0x00}, {}, {}, "longer than the octets"},
      {{0x30, 0x85, 0, 0, 0, 0, 1, 0}, {}, {}, "five length octets"},
      {{0x30, 0x82, 0x00}, {}, {}, "cut in the length field"},
      {{0x1F, 0x01, 0x00}, {}, {}, "multi-octet tag"},
      {{0x30}, {}, {}, "no length"},
  };
  for (const ReadCase& test : cases) {
    DerReader reader(test.octets);
    const auto element = reader.Next();
    ASSERT_EQ(element.has_value(), test.content_at.has_value()) << test.why;
    if (!element) continue;
    // Comparing pointers proves that the content is a view into the input and not a copy. For 30
    // 81 01 00 the tag, the 81 and one length octet put the content at 3, with size 1 and a whole
    // of 4.
    EXPECT_EQ(element->content.data(), test.octets.data() + *test.content_at) << test.why;
    EXPECT_EQ(element->content.size(), *test.content_size) << test.why;
    EXPECT_EQ(element->whole.size(), *test.content_at + *test.content_size) << test.why;
  }
}

// The open-ended reading takes the length field's form, never its value:
// the content is all that follows, the elements within read strictly.
TEST(DerReader, OpenEndedReadingTakesAllAfterTheLengthField) {
  const ReadCase cases[] = {
      {{0x30, 0x02, 0x05, 0x00}, 2, {}, "short form that fits"},
      {{0x30, 0x01, 0x05, 0x00}, 2, {}, "shorter than what follows"},
      {{0x30, 0x7F, 0x05, 0x00}, 2, {}, "longer than what follows"},
      {{0x30, 0x80, 0x05, 0x00}, 2, {}, "indefinite"},
      {{0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x00}, 6, {}, "four length octets"},
      {{0x30, 0x85, 0, 0, 0, 0, 1, 0x05, 0x00}, {}, {}, "five length octets"},
      {{0x30, 0x82, 0x00}, {}, {}, "cut in the length field"},
      {{0x31, 0x02, 0x05, 0x00}, {}, {}, "another tag"},
      {{0x30}, {}, {}, "no length"},
  };
  for (const ReadCase& test : cases) {
    DerReader reader(test.octets);
    const auto element = reader.NextOpenEnded(kTagSequence);
    ASSERT_EQ(element.has_value(), test.content_at.has_value()) << test.why;
    if (!element) {
      // Each refused row has at least one octet, so AtEnd() could be true here only if the refused
      // reading had moved the reader.
      EXPECT_FALSE(reader.AtEnd()) << test.why << ": nothing is consumed";
      continue;
    }
    EXPECT_TRUE(reader.AtEnd()) << test.why;
    EXPECT_EQ(element->tag, kTagSequence) << test.why;
    // The announced length is passed over, not obeyed: 30 01 05 00 announces one octet, yet whole
    // is 4 and the content is the 2 octets from index 2.
    EXPECT_EQ(element->whole.size(), test.octets.size()) << test.why;
    EXPECT_EQ(element->content.data(), test.octets.data() + *test.content_at) << test.why;
    EXPECT_EQ(element->content.size(), test.octets.size() - *test.content_at) << test.why;
    // Every accepted row leaves 05 00 as its content, so the strict inner reading must find one
    // empty NULL and nothing after it.
    DerReader inner(element->content);
    const auto null = inner.Next(kTagNull);
    ASSERT_TRUE(null) << test.why;
    EXPECT_TRUE(null->content.empty()) << test.why;
    EXPECT_TRUE(inner.AtEnd()) << test.why;
  }
}

TEST(DerReader, NextOfAnotherTagConsumesNothing) {
  const Bytes octets{0x02, 0x01, 0x07, 0x05, 0x00};
  DerReader reader(octets);
  // The reader stands at an INTEGER, so asking for NULL fails. The next call can read 02 01 07
  // only if this one left the position alone.
  EXPECT_FALSE(reader.Next(kTagNull));
  const auto integer = reader.Next(kTagInteger);
  ASSERT_TRUE(integer);
  EXPECT_EQ(Bytes(integer->content.begin(), integer->content.end()), Bytes{0x07});
  EXPECT_TRUE(reader.Next(kTagNull));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.Next());
}

}  // namespace
}  // namespace platform::crypt
