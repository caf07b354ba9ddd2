// The retry policy, every transition of it on a made-up clock: no network, no waiting.

#include "upload/upload_step.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::upload {
namespace {

using std::chrono::milliseconds;

// The same instant goes to decide as the present and is subtracted again in actionName, so an
// expected wait is written relative to it and comes out the same on each run.
const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(1);

// Turning the action into text lets one table column state an outcome of either kind, wait length
// included.
std::string actionName(const UploadAction& action) {
  if (std::holds_alternative<SendAttempt>(action)) return "send";
  if (std::holds_alternative<Report>(action)) return "report";
  // std::get throws if the action holds something else, so a new alternative needs its own branch
  // above.
  const auto& wait = std::get<WaitUntil>(action);
  return "wait " + std::to_string(std::chrono::duration_cast<milliseconds>(wait.until - kNow).count()) + "ms" +
         (wait.holdStarts ? ", holding starts" : "");
}

TEST(UploadStepTest, EachEventAfterEachAttempt) {
  struct Case {
    std::string name;
    int attempts;
    // For an answer, the attempts already count the one being answered.
    UploadEvent event;
    milliseconds jitter;
    std::string expected;
  };
  // The cap applies before the jitter: after five attempts, doubling would give 16 s, cut to 5000
  // ms, and 1 ms of jitter makes 5001.
  const Case cases[] = {
      {"the file is open", 0, Opened{}, milliseconds(0), "send"},
      {"a stored upload", 1, Answered{.status = 201}, milliseconds(5), "report"},
      {"a refusal that will not change", 1, Answered{.status = 400}, milliseconds(5), "report"},
      {"a redirect left unfollowed", 1, Answered{.status = 302}, milliseconds(5), "report"},
      {"a transport error", 1, Answered{.status = std::nullopt}, milliseconds(5), "report"},
      {"a 503 after the first attempt: 1 s and the jitter", 1, Answered{.status = 503}, milliseconds(250),
       "wait 1250ms"},
      {"a 500 after the second: 2 s", 2, Answered{.status = 500}, milliseconds(0), "wait 2000ms"},
      {"a 502 after the third, the last: still 4 s", 3, Answered{.status = 502}, milliseconds(999), "wait 4999ms"},
      {"a 504 past the cap: 5 s at most", 5, Answered{.status = 504}, milliseconds(1), "wait 5001ms"},
      {"a 429 holds new starts as long", 1, Answered{.status = 429}, milliseconds(7), "wait 1007ms, holding starts"},
      {"after a wait, the next attempt", 2, WaitOver{}, milliseconds(0), "send"},
      {"after the last attempt's wait, its answer: giving up", 3, WaitOver{}, milliseconds(0), "report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each row keeps the rows independent of their order.
    EXPECT_EQ(actionName(decide(UploadRecord{.attempts = c.attempts}, c.event, kNow, c.jitter)), c.expected);
  }
}

}  // namespace
}  // namespace kestrovan::upload
