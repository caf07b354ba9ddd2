/*
 * Checks by sampling that random draws stay below their bound and that a buffer really gets
 * filled.
 */
#include "random/secure_random.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kestrovan::random {
namespace {

TEST(SecureRandomTest, UniformBelowStaysInRangeAndCoversIt) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto draw = uniformBelow(7);
    ASSERT_TRUE(draw.ok());
    ASSERT_LT(*draw, 7u);
    seen.insert(*draw);
  }
  // A given value is missing from 2000 fair draws with a chance of (6/7)^2000, so a failure here
  // means a real gap.
  EXPECT_EQ(seen.size(), 7u);
  auto one = uniformBelow(1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, 0u);
}

TEST(SecureRandomTest, FillWritesEveryByte) {
  // 4096 bytes that all stay zero would mean nothing was written.
  std::array<unsigned char, 4096> bytes{};
  ASSERT_TRUE(fill(bytes).ok());
  int nonZero = 0;
  for (unsigned char b : bytes) nonZero += b != 0;
  // About 4096 / 256 = 16 random bytes are zero by chance, far fewer than the 196 allowed here.
  EXPECT_GT(nonZero, 3900);
}

}  // namespace
}  // namespace kestrovan::random
