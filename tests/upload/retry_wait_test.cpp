#include "upload/retry_wait.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrovan::upload {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct WaitCase {
  int currentRetry;
  milliseconds lowest;
};

class CalculateWaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(CalculateWaitTest, ExponentialTermCappedAtMaximumPlusWholeMillisecondJitter) {
  const auto [currentRetry, lowest] = GetParam();
  std::set<std::int64_t> jitters;
  for (int i = 0; i < 300; ++i) {
    auto wait = calculateWait(seconds(5), currentRetry, logging::Get());
    ASSERT_GE(wait, lowest);
    ASSERT_LE(wait, lowest + milliseconds(999));
    ASSERT_EQ(wait.count() % 1'000'000, 0) << "jitter is a whole number of milliseconds";
    jitters.insert((wait - lowest).count());
  }
  EXPECT_GT(jitters.size(), 100u) << "jitter should vary";
}

INSTANTIATE_TEST_SUITE_P(Retries, CalculateWaitTest,
                         ::testing::Values(WaitCase{0, seconds(1)}, WaitCase{1, seconds(2)}, WaitCase{2, seconds(4)},
                                           WaitCase{3, seconds(5)}, WaitCase{10, seconds(5)}));

}  // namespace
}  // namespace kestrovan::upload
