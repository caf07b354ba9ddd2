// The run's waits on a clock the test sets, against the stand-in: the back-off takes no real time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "stand_in.h"
#include "stdout_capture.h"
#include "temp_dir.h"
#include "upload/upload_files.h"

namespace kestrovan::upload {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(UploadScheduleTest, EachRetryableAnswerIsWaitedOnOneTwoThenFourSecondsBeforeItsReport) {
  testing::StandIn standIn;
  testing::TempDir dir;
  const std::string font = dir.write("a.ttf", std::string("\x00\x01\x00\x00", 4));
  const posix::FileId checked = posix::openRegularFile(font)->id;
  standIn.script({{.status = 503}, {.status = 502}, {.status = 429}});
  testing::FakeClock clock;
  const posix::Clock::time_point start = clock.now();
  posix::Clock::time_point reported{};
  const UploadRun run{.apiKey = "a:b:c",
                      .uploadEndpoint = standIn.httpUrl("/v1/orgs/a/apps/b/replay-assets/"),
                      .version = "0.2.0",
                      .attemptTimeout = {},
                      .tlsHandshakeTimeout = {},
                      .onResult = [&](const std::string&, bool) { reported = clock.now(); }};
  testing::StdoutCapture capture;
  const UploadTally tally = uploadFiles({font}, {checked}, run, 1, clock);
  const std::string logged = capture.take();
  EXPECT_EQ(tally.failed, 1u) << logged;
  EXPECT_EQ(standIn.requests().size(), 3u);
  // 1 + 2 + 4 s, each with its jitter of under a second; the third attempt's wait comes too.
  EXPECT_GE(reported - start, seconds(7));
  EXPECT_LT(reported - start, seconds(10));
}

}  // namespace
}  // namespace kestrovan::upload
