/*
 * Checks how many bytes readPrefix puts in a caller's buffer and when it stops: at a full buffer,
 * at end of file, at a size given beforehand, or at an error. Temporary files give a plain offset
 * to inspect, while pipes let a test decide when bytes arrive and whether the end is ever seen. A
 * pipe reports its end only once the write end is closed, so tests that read to the end must close
 * it.
 */
#include "discovery/read_prefix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipe.h"
#include "posix/unique_handle.h"
#include "temp_dir.h"

namespace kestrovan::discovery {

using kestrovan::testing::Pipe;
using posix::UniqueFd;

namespace {

using namespace std::chrono_literals;

// Returns void because ASSERT_EQ returns from the function it stands in; a failure therefore ends
// only this helper, not the calling test.
void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ReadPrefixTest, StopsAtTheLimitOfALongFile) {
  kestrovan::testing::TempDir tmp;
  std::string content(10000, '\0');
  // Multiplying by 7 makes neighbouring bytes differ, so a shifted chunk shows unless the shift is
  // a multiple of 256, where the pattern repeats.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const UniqueFd fd(::open(tmp.write("long", content).c_str(), O_RDONLY | O_CLOEXEC));
  std::array<char, 3072> buffer{};
  Result<std::size_t> n = readPrefix(fd.get(), "long", buffer);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 3072u);
  EXPECT_EQ(std::string(buffer.data(), *n), content.substr(0, 3072));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 3072);  // nothing read past the limit
}

TEST(ReadPrefixTest, ShortReadsAreContinuedUntilEndOfFile) {
  Pipe pipe;
  std::thread writer([&] {
    writeAll(pipe.writeEnd(), "wO");
    std::this_thread::sleep_for(20ms);
    writeAll(pipe.writeEnd(), "F2");
    std::this_thread::sleep_for(20ms);
    writeAll(pipe.writeEnd(), "tail");
    pipe.closeWrite();
  });
  std::array<char, 3072> buffer{};
  Result<std::size_t> n = readPrefix(pipe.readEnd(), "pipe", buffer);
  writer.join();
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buffer.data(), *n), "wOF2tail");
}

// Atomic because the handler adds to it on the reader thread while the test thread loads it.
std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1); }

TEST(ReadPrefixTest, InterruptedReadsAreResumed) {
  // A handler without SA_RESTART makes a blocked read fail with EINTR.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = countInterruption;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  std::array<char, 3072> buffer{};
  std::optional<Result<std::size_t>> n;
  // The result is an optional filled on this thread, so it may be looked at only after the join.
  std::thread reader([&] { n = readPrefix(pipe.readEnd(), "pipe", buffer); });
  // Signals keep arriving while the reader waits on the empty pipe.
  for (int i = 0; i < 50; ++i) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(2ms);
  }
  // Bytes come only after the last signal, so getting "OTTO" means the read outlived the
  // interruptions.
  writeAll(pipe.writeEnd(), "OTTO");
  pipe.closeWrite();
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  // Signals of one kind merge while pending, so fewer than 50 may be counted.
  EXPECT_GT(interruptions.load(), 0);
  ASSERT_TRUE(n->ok()) << n->error().text();
  EXPECT_EQ(std::string(buffer.data(), **n), "OTTO");
}

// With the size the file's status gave, the prefix is complete once that many bytes are in:
// no read more to meet the end. A pipe whose write end stays open and whose read end does not
// block shows each further read as EAGAIN.
TEST(ReadPrefixTest, StopsOnceItHoldsTheSizeTheStatusGave) {
  struct Case {
    const char* name;
    std::string written;
    std::uint64_t size;
    std::size_t limit;
    std::string expected;  // empty: a further read was made, and failed
  };
  const Case cases[] = {
      {"exactly the size", "OTTO", 4, 3072, "OTTO"},
      {"more than the size arrived at once: all of it kept", "OTTOtail", 4, 3072, "OTTOtail"},
      {"size beyond the limit: the limit", std::string(100, 'w'), 5000, 64, std::string(64, 'w')},
      {"short of the size: reads on", "OTTO", 10, 3072, ""},
      {"size unknown: reads on to the end", "OTTO", kSizeUnknown, 3072, ""},
  };
  for (const Case& c : cases) {
    Pipe pipe;
    ASSERT_EQ(::fcntl(pipe.readEnd(), F_SETFL, O_NONBLOCK), 0);
    writeAll(pipe.writeEnd(), c.written);
    std::vector<char> buffer(c.limit);
    const Result<std::size_t> n = readPrefix(pipe.readEnd(), "pipe", buffer, c.size);
    // With 4 of 10 bytes in, the next read finds the pipe empty and fails; the caller gets the
    // error, not the 4 bytes.
    if (c.expected.empty()) {
      ASSERT_FALSE(n.ok()) << c.name;
      EXPECT_EQ(n.error().text(), "read pipe: resource temporarily unavailable") << c.name;
      continue;
    }
    ASSERT_TRUE(n.ok()) << c.name << ": " << n.error().text();
    EXPECT_EQ(std::string(buffer.data(), *n), c.expected) << c.name;
  }
}

TEST(ReadPrefixTest, FailureNamesReadAndPath) {
  kestrovan::testing::TempDir tmp;
  // A directory opens read-only but its read fails with EISDIR. The message shows "some/dir", the
  // label passed in, not the path opened.
  const UniqueFd fd(::open(tmp.path().c_str(), O_RDONLY | O_CLOEXEC));
  std::array<char, 16> buffer{};
  Result<std::size_t> n = readPrefix(fd.get(), "some/dir", buffer);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().text(), "read some/dir: is a directory");
}

}  // namespace
}  // namespace kestrovan::discovery
