// The status line and the whole lines written beside it, as the bytes standard error receives.

#include "logging/status_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "pipe.h"

namespace kestrovan::logging {
namespace {

// Standard error into a pipe for the test's lifetime.
class StderrCapture {
 public:
  StderrCapture() : saved_(::dup(STDERR_FILENO)) { ::dup2(pipe_.writeEnd(), STDERR_FILENO); }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string take() {
    ::dup2(saved_, STDERR_FILENO);
    return pipe_.drain();
  }

 private:
  testing::Pipe pipe_;
  int saved_;
};

// A line is never written inside the status line: it is erased with spaces first, as wide as
// it was, and drawn again after; a shorter status line leaves nothing of a longer one.
TEST(StatusLineTest, LinesGoAboveTheStatusLineWhichIsDrawnAgainBelowThem) {
  StderrCapture capture;
  writeLine(STDERR_FILENO, "before\n");
  showStatusLine("1 of 3");
  showStatusLine("2 of 3");
  writeLine(STDERR_FILENO, "a line\n");
  showStatusLine("3");
  clearStatusLine();
  clearStatusLine();
  writeLine(STDERR_FILENO, "after\n");
  EXPECT_EQ(capture.take(),
            "before\n"
            "\r1 of 3"
            "\r      \r2 of 3"
            "\r      \ra line\n2 of 3"
            "\r      \r3"
            "\r \r"
            "after\n");
}

// Standard output to a pipe (or a file) is written as it is and leaves the status line alone:
// only a terminal shared with standard error needs it moved (the end-to-end tests show that).
TEST(StatusLineTest, StandardOutputElsewhereLeavesTheStatusLineAlone) {
  testing::Pipe out;
  StderrCapture capture;
  ASSERT_TRUE(writeAboveStatusLine(out.writeEnd(), "first\n", "out").ok());
  showStatusLine("1 of 2");
  ASSERT_TRUE(writeAboveStatusLine(out.writeEnd(), "second\n", "out").ok());
  clearStatusLine();
  EXPECT_EQ(out.drain(), "first\nsecond\n");
  EXPECT_EQ(capture.take(), "\r1 of 2\r      \r");
}

}  // namespace
}  // namespace kestrovan::logging
