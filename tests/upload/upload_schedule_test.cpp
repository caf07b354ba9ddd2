// The run's waits and bounds against the stand-in: the back-off and a 429's hold on a clock the
// test sets, taking no real time; the window of files ahead of the oldest result not yet written.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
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

// `count` fonts f00.ttf, f01.ttf... in `dir`, with their ids as checked.
struct Fonts {
  Fonts(const testing::TempDir& dir, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = std::string("f") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
      paths.push_back(dir.write(name + ".ttf", std::string("\x00\x01\x00\x00", 4) + name));
      ids.push_back(posix::openRegularFile(paths.back())->id);
    }
  }
  std::vector<std::string> paths;
  std::vector<posix::FileId> ids;
};

UploadRun runFor(const testing::StandIn& standIn, std::function<void(const std::string&, bool)> onResult = {}) {
  return UploadRun{.apiKey = "a:b:c",
                   .uploadEndpoint = standIn.httpUrl("/v1/orgs/a/apps/b/replay-assets/"),
                   .version = "0.2.0",
                   .attemptTimeout = {},
                   .onResult = std::move(onResult)};
}

// The run's tally and what it logged, the capture over before the test's own output.
template <typename Upload>
std::pair<UploadTally, std::string> uploadCaptured(Upload upload) {
  testing::StdoutCapture capture;
  UploadTally tally = upload();
  return {tally, capture.take()};
}

// Which of the fonts a request carried, by the file name in its body.
int fontOf(const testing::SeenRequest& request) {
  const std::size_t at = request.body.find("filename=\"f");
  if (at == std::string::npos) return -1;
  return std::stoi(request.body.substr(at + 11, 2));
}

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

// A 429 holds back every upload not yet started until its wait is over, not only its own file's
// next attempt: the third file, free to start once another is done, goes with the retry. The
// third request to arrive is answered only once a fourth has: had the third file gone at once,
// alone, the retry could not follow before the fake clock moved, and it would get a 408.
TEST(UploadScheduleTest, ATooManyRequestsAnswerHoldsBackUploadsNotYetStarted) {
  testing::StandIn standIn;
  testing::TempDir dir;
  const Fonts fonts(dir, 3);
  const std::string ok = R"({"cached_asset_url":"https://cdn.example/a"})";
  standIn.script({{.status = 429},
                  {.status = 201, .body = ok},
                  {.status = 201, .body = ok, .awaitRequests = 4, .awaitLimitMs = 3000}});
  testing::FakeClock clock;
  const posix::Clock::time_point start = clock.now();
  std::map<std::string, std::chrono::steady_clock::duration> reportedAfter;
  const UploadRun run =
      runFor(standIn, [&](const std::string& path, bool) { reportedAfter[path] = clock.now() - start; });
  const auto [tally, logged] = uploadCaptured([&] { return uploadFiles(fonts.paths, fonts.ids, run, 2, clock); });
  EXPECT_EQ(tally.failed, 0u) << logged;
  ASSERT_EQ(standIn.requests().size(), 4u);
  const int refused = fontOf(standIn.requests()[0]);
  ASSERT_TRUE(refused == 0 || refused == 1) << refused;
  // 1 s and a jitter of under a second, after which the retry and the third file were answered at once.
  const std::chrono::steady_clock::duration heldFor = reportedAfter[fonts.paths[refused]];
  EXPECT_GE(heldFor, seconds(1));
  EXPECT_LT(heldFor, seconds(2));
  EXPECT_EQ(reportedAfter[fonts.paths[2]], heldFor);
}

// Two at once may run eight files ahead of the oldest result not yet written: with that one's
// answer held, the ninth file after it waits however quickly the others are answered.
TEST(UploadScheduleTest, UploadsRunNoMoreThanFourFilesPerUploadAheadOfTheOldestUnwrittenResult) {
  testing::StandIn standIn;
  testing::TempDir dir;
  const Fonts fonts(dir, 12);
  standIn.script(
      {{.status = 201, .body = R"({"cached_asset_url":"https://cdn.example/held"})", .untilReleased = true}});
  std::size_t seenWhileHeld = 0;
  std::thread releaser([&] {
    standIn.waitForRequests(kWindowPerUpload * 2);
    // Room for any upload the window should have kept back to arrive; only a slower run passes wrongly.
    std::this_thread::sleep_for(milliseconds(300));
    seenWhileHeld = standIn.requests().size();
    standIn.release();
  });
  const auto [tally, logged] = uploadCaptured([&] { return uploadFiles(fonts.paths, fonts.ids, runFor(standIn), 2); });
  releaser.join();
  EXPECT_EQ(tally.failed, 0u) << logged;
  EXPECT_EQ(standIn.requests().size(), 12u);
  // The files before the held one are written at once, which moves the window on.
  const int held = fontOf(standIn.requests()[0]);
  ASSERT_TRUE(held == 0 || held == 1) << held;
  EXPECT_EQ(seenWhileHeld, kWindowPerUpload * 2 + static_cast<std::size_t>(held));
}

}  // namespace
}  // namespace kestrovan::upload
