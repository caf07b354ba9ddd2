/*
 * Checks that appendRfc3339LocalTime writes a given second in the process's local zone, with the
 * numeric offset or "Z" at its end.
 */
#include "logging/local_time.h"

#include <gtest/gtest.h>

#include <string>

#include "tz_guard.h"

namespace kestrovan::logging {
namespace {

struct TimeCase {
  const char* zone;
  std::time_t when;
  std::string expected;
};

class LocalTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LocalTimeTest, Rfc3339ToTheSecondInTheLocalZone) {
  const TimeCase& c = GetParam();
  // The zone reaches the function only through the process's time zone setting, so the guard must
  // exist before the call and live until it returns. For America/St_Johns, 12:03:07Z less 2:30
  // gives 09:33:07-02:30.
  TzGuard zone(c.zone);
  std::string out;
  appendRfc3339LocalTime(out, c.when);
  EXPECT_EQ(out, c.expected);
}

// 1714564987 is 2024-05-01T12:03:07Z.
INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeTest,
                         ::testing::Values(TimeCase{"UTC", 1714564987, "2024-05-01T12:03:07Z"},
                                           TimeCase{"Asia/Kolkata", 1714564987, "2024-05-01T17:33:07+05:30"},
                                           TimeCase{"Europe/Berlin", 1714564987, "2024-05-01T14:03:07+02:00"},
                                           TimeCase{"America/St_Johns", 1714564987, "2024-05-01T09:33:07-02:30"},
                                           // Zero offset under another zone's name is still "Z".
                                           TimeCase{"Europe/London", 1704067199, "2023-12-31T23:59:59Z"},
                                           TimeCase{"UTC", 0, "1970-01-01T00:00:00Z"}));

}  // namespace
}  // namespace kestrovan::logging
