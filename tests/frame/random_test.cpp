// The process-wide pseudo-random generator.
#include "frame/random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace varnock {
namespace {

std::vector<std::uint32_t> Draw(std::uint32_t range, int count) {
  std::vector<std::uint32_t> values;
  for (int i = 0; i < count; ++i) values.push_back(Random(range));
  return values;
}

TEST(Random, SameSeedSameSequence) {
  Seed(12345);
  const auto first = Draw(1000000, 20);
  Seed(12345);
  EXPECT_EQ(Draw(1000000, 20), first);
  Seed(12346);
  EXPECT_NE(Draw(1000000, 20), first);
}

TEST(Random, ValuesStayInTheirRangeAndSpreadOverIt) {
  Seed(7);
  std::set<std::uint32_t> seen;
  for (std::uint32_t value : Draw(10, 1000)) {
    EXPECT_LT(value, 10u);
    seen.insert(value);
  }
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_EQ(Random(0), 0u);
}

TEST(Random, KnownFirstValuesOfTheRunTimeGenerator) {
  // seed 0 -> 1 -> 0x08088406: the high halves of seed * range.
  Seed(0);
  EXPECT_EQ(Random(0xFFFFFFFFu), 0u);
  EXPECT_EQ(Random(0x10000u), 0x0808u);
}

TEST(Random, RandomizeSeedsFromTheClock) {
  Randomize();
  const auto first = Draw(0xFFFFFFFFu, 4);
  Randomize();
  EXPECT_NE(Draw(0xFFFFFFFFu, 4), first);
}

}  // namespace
}  // namespace varnock
