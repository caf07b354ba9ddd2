// The course of one upload, every path of it on a made-up clock: no network, no waiting.

#include "upload/upload_step.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrovan::upload {
namespace {

using std::chrono::seconds;

const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(1);

std::string actionName(const UploadAction& action) {
  if (std::holds_alternative<SendAttempt>(action)) return "send";
  if (std::holds_alternative<Report>(action)) return "report";
  const auto& wait = std::get<WaitUntil>(action);
  return "wait " + std::to_string(std::chrono::duration_cast<seconds>(wait.until - kNow).count()) + "s" +
         (wait.holdStarts ? ", holding starts" : "");
}

TEST(UploadStepTest, EachEventAfterEachAttempt) {
  struct Case {
    std::string name;
    int attempts;
    UploadEvent event;
    std::string expected;
  };
  const Case cases[] = {
      {"the file is open", 0, Opened{}, "send"},
      {"a stored upload", 1, Answered{.status = 201, .wait = seconds(1), .now = kNow}, "report"},
      {"a refusal that will not change", 1, Answered{.status = 400, .wait = seconds(1), .now = kNow}, "report"},
      {"a redirect left unfollowed", 1, Answered{.status = 302, .wait = seconds(1), .now = kNow}, "report"},
      {"a transport error", 1, Answered{.status = std::nullopt, .wait = seconds(1), .now = kNow}, "report"},
      {"a 503 is waited on", 1, Answered{.status = 503, .wait = seconds(2), .now = kNow}, "wait 2s"},
      {"a 500, 502 and 504 too", 2, Answered{.status = 504, .wait = seconds(3), .now = kNow}, "wait 3s"},
      {"a 429 holds new starts", 1, Answered{.status = 429, .wait = seconds(4), .now = kNow},
       "wait 4s, holding starts"},
      {"the last attempt's wait still comes", 3, Answered{.status = 502, .wait = seconds(5), .now = kNow}, "wait 5s"},
      {"after a wait, the next attempt", 2, WaitOver{}, "send"},
      {"after the last attempt's wait, its answer", 3, WaitOver{}, "report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(actionName(decide(UploadRecord{.attempts = c.attempts}, c.event)), c.expected);
  }
}

}  // namespace
}  // namespace kestrovan::upload
