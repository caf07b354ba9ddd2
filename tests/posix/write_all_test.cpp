// Writing to a pipe nobody reads: writeNow takes what fits and never waits, the pipe's open
// file is left blocking for whoever shares it, and writeAll waits until the stop is forced.

#include "posix/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "posix/stop_signals.h"

namespace kestrovan::posix {
namespace {

class WriteAllTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(ends_, O_CLOEXEC), 0); }
  void TearDown() override {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }

  int ends_[2] = {-1, -1};
};

TEST_F(WriteAllTest, WriteNowTakesWhatFitsAndLeavesTheDescriptorBlocking) {
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  const Result<std::size_t> first = writeNow(ends_[1], bytes, "/dev/stdout");
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_GT(*first, 0u);
  EXPECT_LT(*first, bytes.size());
  const Result<std::size_t> full = writeNow(ends_[1], bytes, "/dev/stdout");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(*full, 0u);
  EXPECT_EQ(::fcntl(ends_[1], F_GETFL) & O_NONBLOCK, 0);
  // Once the reader takes some, so does the next write.
  std::string taken(64 << 10, '\0');
  EXPECT_GT(::read(ends_[0], taken.data(), taken.size()), 0);
  const Result<std::size_t> more = writeNow(ends_[1], bytes, "/dev/stdout");
  ASSERT_TRUE(more.ok());
  EXPECT_GT(*more, 0u);
}

TEST_F(WriteAllTest, WriteNowReportsAFailedWrite) {
  const Result<std::size_t> refused = writeNow(ends_[0], "line\n", "/dev/stdout");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "write /dev/stdout: bad file descriptor");
}

// In a child, since the handlers stay: the first stop still waits for the reader, the second
// ends the wait, with what did not fit dropped.
TEST_F(WriteAllTest, WriteAllWaitsForTheReaderUntilTheStopIsForced) {
  const pid_t child = fork();
  if (child == 0) {
    watchStopSignals();
    const pid_t self = getpid();
    std::thread sender([self] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(self, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      kill(self, SIGINT);
    });
    const Status written = writeAll(ends_[1], std::string(1 << 20, 'x'), "/dev/stdout");
    sender.join();
    _exit(!written.ok() && written.error().is(ErrStopForced) && forcedStop() == SIGINT ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kestrovan::posix
