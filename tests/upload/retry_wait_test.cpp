/*
 * Draws 300 jitters and checks their range and spread.
 */
#include "upload/retry_wait.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrovan::upload {
namespace {

using std::chrono::milliseconds;

TEST(DrawJitterTest, WholeMillisecondsBelowASecondThatVary) {
  std::set<std::int64_t> jitters;
  for (int i = 0; i < 300; ++i) {
    const milliseconds jitter = drawJitter(logging::Get());
    ASSERT_GE(jitter, milliseconds(0));
    ASSERT_LE(jitter, milliseconds(999));
    jitters.insert(jitter.count());
  }
  // Even draws from 1000 values would give about 259 different ones, well above this floor.
  EXPECT_GT(jitters.size(), 100u) << "jitter should vary";
}

}  // namespace
}  // namespace kestrovan::upload
