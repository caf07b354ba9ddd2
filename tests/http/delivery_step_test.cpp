// What follows each way a send can end, on a made-up clock: no network, no waiting.

#include "http/delivery_step.h"

#include <gtest/gtest.h>

#include <string>

#include "http/resend/resend.h"

namespace kestrovan::http {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Records are built from offsets to this instant and decideAfterSend gets it as the current time,
// so the expected waits are exact numbers whenever the test runs.
const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(1);

// Folds a step into one string the table can compare. Only the two waits include `until`, as whole
// milliseconds after kNow: an `until` of kNow + 50ms reads "await descriptor 50ms".
std::string stepName(const DeliveryStep& step) {
  switch (step.next) {
    case NextStep::kFinish: return "finish";
    case NextStep::kRefusedTooOften: return "refused too often";
    case NextStep::kResend: return "resend";
    case NextStep::kOpenOwnConnection: return "open own connection";
    case NextStep::kAwaitDescriptor:
      return "await descriptor " + std::to_string(std::chrono::duration_cast<milliseconds>(step.until - kNow).count()) +
             "ms";
    case NextStep::kAwaitThread:
      return "await thread " + std::to_string(std::chrono::duration_cast<milliseconds>(step.until - kNow).count()) +
             "ms";
  }
  // Reached only by a value outside the cases above; "?" equals no expected string, so such a step
  // fails its row.
  return "?";
}

// With these defaults the 50ms back-off ends well before the 30s limit and there is no deadline,
// so a wait lasts 50ms unless a case changes one of the times.
DeliveryRecord record(int resends = 0, bool mayResend = true, std::size_t others = 1) {
  return {.resends = resends,
          .mayResend = mayResend,
          .othersInFlight = others,
          .descriptorsGiveUpAt = kNow + milliseconds(30'000),
          .backOff = milliseconds(50),
          .deadline = std::nullopt};
}

TEST(DeliveryStepTest, EachEndOfASend) {
  DeliveryRecord nearDeadline = record();
  nearDeadline.deadline = kNow + milliseconds(20);
  // The limit falls exactly on kNow, which already counts as spent: the send finishes instead of
  // waiting 0ms. The thread rows use this record too, as the same limit ends both waits.
  DeliveryRecord descriptorsSpent = record();
  descriptorsSpent.descriptorsGiveUpAt = kNow;
  // The earliest time wins: an 800ms back-off is cut to the 300ms left before the limit.
  DeliveryRecord backedOff = record();
  backedOff.backOff = milliseconds(800);
  backedOff.descriptorsGiveUpAt = kNow + milliseconds(300);
  struct Case {
    std::string name;
    SendEnd end;
    DeliveryRecord record;
    std::string expected;
  };
  // The refusal rows pin the boundary: kMaxResends - 1 earlier resends still allow another,
  // kMaxResends do not.
  const Case cases[] = {
      {"an answer", SendEnd::kDone, record(), "finish"},
      {"a refusal", SendEnd::kRefused, record(), "resend"},
      {"the last refusal a resend allows", SendEnd::kRefused, record(kMaxResends - 1), "resend"},
      {"one refusal too many", SendEnd::kRefused, record(kMaxResends), "refused too often"},
      {"a refusal where libcurl's were never checked", SendEnd::kRefused, record(0, false), "finish"},
      {"a wait to share given up", SendEnd::kGaveUpSharing, record(), "open own connection"},
      {"out of descriptors beside others", SendEnd::kOutOfDescriptors, record(), "await descriptor 50ms"},
      {"out of descriptors alone", SendEnd::kOutOfDescriptors, record(0, true, 0), "finish"},
      {"out of descriptors, the wait spent", SendEnd::kOutOfDescriptors, descriptorsSpent, "finish"},
      {"out of descriptors, the wait's end nearer than the back-off", SendEnd::kOutOfDescriptors, backedOff,
       "await descriptor 300ms"},
      {"out of descriptors, the deadline nearer", SendEnd::kOutOfDescriptors, nearDeadline, "await descriptor 20ms"},
      {"no resolver thread beside others", SendEnd::kOutOfThreads, record(), "await thread 50ms"},
      // Another process of the user may end a thread: waited for even with nothing else in flight.
      {"no resolver thread alone", SendEnd::kOutOfThreads, record(0, true, 0), "await thread 50ms"},
      {"no resolver thread, the wait spent", SendEnd::kOutOfThreads, descriptorsSpent, "finish"},
      {"no resolver thread, the deadline nearer", SendEnd::kOutOfThreads, nearDeadline, "await thread 20ms"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; EXPECT_EQ lets the remaining rows run after one fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stepName(decideAfterSend(c.end, c.record, kNow)), c.expected);
  }
}

}  // namespace
}  // namespace kestrovan::http
