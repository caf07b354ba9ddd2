// Ctrl-C in a long run before any upload: during the walk, or during a dry run's listing. The
// run ends at the next entry, as a stopped run: no upload starts, every line written stays
// whole, the summary says "stopped by SIGINT", exit 130. Standard output is a pipe that nobody
// reads until the run has written there, so the run is held in a write while the signal comes,
// far from the end of its work whatever the machine's speed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>

#include "pipe.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::Each;
using ::testing::MatchesRegex;

namespace fs = std::filesystem;

// Enough fonts for a walk and a listing that take a while.
constexpr int kFontDirs = 20;
constexpr int kFontsPerDir = 1000;
constexpr int kFonts = kFontDirs * kFontsPerDir;

class StopTest : public UploadTest {
 protected:
  /// kFonts fonts in fonts/dNN/NNNN.ttf: hard links to one file, cheap to make.
  void writeFontTree() {
    const fs::path font = dir_.write("font.ttf", kTtf);
    for (int d = 0; d < kFontDirs; ++d) {
      const fs::path sub = dir_.path() / "fonts" / std::string("d").append(std::to_string(10 + d));
      fs::create_directories(sub);
      for (int i = 0; i < kFontsPerDir; ++i) fs::create_hard_link(font, sub / std::to_string(1000 + i).append(".ttf"));
    }
  }

  /// Runs `argv` with standard output on a pipe left unread until the run has written its first
  /// line there, then sends SIGINT and reads the rest.
  static ProcessResult interruptedAtTheFirstLine(const std::vector<std::string>& argv, ProcessOptions options) {
    Pipe output;
    options.stdoutFd = output.writeEnd();
    options.timeout = std::chrono::seconds(120);
    std::promise<pid_t> started;
    options.started = [&](pid_t pid) { started.set_value(pid); };
    std::future<ProcessResult> finished = std::async(std::launch::async, [&] { return runProcess(argv, options); });
    const pid_t pid = started.get_future().get();
    int held = 0;
    for (int tries = 0; tries < 12'000 && held == 0; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(ioctl(output.readEnd(), FIONREAD, &held), 0);
    }
    EXPECT_GT(held, 0) << "the run wrote nothing";
    kill(pid, SIGINT);
    std::string out = output.drain();
    ProcessResult result = finished.get();
    result.out = std::move(out);
    return result;
  }
};

TEST_F(StopTest, SIGINTEndsADryRunsListingAtTheNextFont) {
  writeFontTree();
  std::vector<std::string> argv{cliPath(), "asset_upload", "--dry-run", "fonts"};
  const ProcessResult result = interruptedAtTheFirstLine(argv, uploadOptions());

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitCode, 130);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_GE(logged.size(), 1u);
  EXPECT_LT(logged.size(), static_cast<std::size_t>(kFonts));
  EXPECT_THAT(logged, Each(MatchesRegex(R"(\{"level":"info","filepath":"fonts/d[0-9]+/[0-9]+\.ttf",)"
                                        R"("content_type":"font/ttf","size":17,"time":"T",)"
                                        R"("message":"Would upload asset"\})")));
  EXPECT_EQ(result.err, failureReport("stopped by SIGINT"));
}

// Unreadable files listed first, each logged as the walk meets it, hold the walk in fonts/ while
// the signal comes; the fonts below are never reached. The summary counts no uploads: the walk
// never learnt how many fonts there are.
TEST_F(StopTest, SIGINTEndsTheWalkAtTheNextEntryAndNoUploadStarts) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root and setpriv (util-linux) is missing: cannot meet permission bits";
  }
  writeFontTree();
  // More lines than a pipe holds (64 KiB, about 400 of them).
  constexpr int kUnreadable = 1000;
  const fs::path locked = dir_.write("locked.ttf", kTtf);
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  for (int i = 0; i < kUnreadable; ++i)
    fs::create_hard_link(locked,
                         dir_.path() / "fonts" / std::string("u").append(std::to_string(1000 + i)).append(".ttf"));

  std::vector<std::string> argv;
  // Root reads any file unless these capabilities are dropped; anyone else meets the bits.
  if (geteuid() == 0) {
    const std::string capabilities = "-dac_override,-dac_read_search";
    argv = {"setpriv", "--inh-caps=" + capabilities, "--bounding-set=" + capabilities, "--"};
  }
  argv.insert(argv.end(), {cliPath(), "asset_upload", "fonts"});
  const ProcessResult result = interruptedAtTheFirstLine(argv, uploadOptions());

  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitCode, 130);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_GE(logged.size(), 1u);
  EXPECT_LT(logged.size(), static_cast<std::size_t>(kUnreadable));
  EXPECT_THAT(logged, Each(MatchesRegex(R"(\{"level":"error","error":"open fonts/u[0-9]+\.ttf: permission denied",)"
                                        R"("filepath":"fonts/u[0-9]+\.ttf","time":"T",)"
                                        R"("message":"Error occurred while opening file"\})")));
  std::string summary = "stopped by SIGINT; ";
  summary.append(std::to_string(logged.size())).append(logged.size() == 1 ? " file" : " files");
  EXPECT_EQ(result.err, failureReport(summary.append(" could not be read")));
  EXPECT_TRUE(standIn().requests().empty());
}

}  // namespace
}  // namespace kestrovan::testing
