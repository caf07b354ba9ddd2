/*
 * Checks the one-line progress text that progressText builds from a set of counts and a terminal
 * width. Both tests walk a table of rows, so a new format rule needs a row rather than a test. The
 * first table covers the rate and the time left, the second the retries and server holds that take
 * the place of the time left. Rows hold the exact text, so a change of wording shows up in many of
 * them.
 */
#include "progress/progress_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan::progress {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One row: the counts and width that go in and the exact line expected back. A width of 0 sets no
// limit and leaves the line uncut.
struct TextCase {
  std::string label;
  ProgressCounts counts;
  std::size_t width;
  std::string text;
};

// Unsigned 64-bit, because the largest row needs 5 * 1024 * 1024 * kMiB bytes, or 5 TiB, which 32
// bits cannot hold.
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(ProgressTextTest, CountsRateAndTimeLeft) {
  // Time left is the elapsed time per finished file times the files still to go: 250 of 1000 files
  // in 15 s leaves 750 * 15 / 250 = 45 s. From an hour on the seconds are dropped, so 99990 s
  // reads 27h46m. Failed files count as finished, and a width of 20 keeps 19 columns.
  const std::vector<TextCase> cases = {
      {"nothing done yet", {10, 0, 0, 0, seconds(0)}, 0, "0 of 10 files, 0 failed, 0 B/s, time left unknown"},
      {"bytes below a KiB a second", {10, 1, 0, 1023, seconds(1)}, 0, "1 of 10 files, 0 failed, 1023 B/s, 9s left"},
      {"a KiB a second", {10, 2, 0, 2048, seconds(2)}, 0, "2 of 10 files, 0 failed, 1.0 KiB/s, 8s left"},
      {"MiB and failures",
       {1000, 250, 3, 30 * kMiB, seconds(15)},
       0,
       "250 of 1000 files, 3 failed, 2.0 MiB/s, 45s left"},
      {"minutes with two-digit seconds",
       {1000, 10, 0, 500, seconds(6)},
       0,
       "10 of 1000 files, 0 failed, 83 B/s, 9m54s left"},
      {"hours with two-digit minutes",
       {100000, 10, 0, 0, seconds(10)},
       0,
       "10 of 100000 files, 0 failed, 0 B/s, 27h46m left"},
      {"half a second left rounds up", {3, 2, 0, 0, seconds(1)}, 0, "2 of 3 files, 0 failed, 0 B/s, 1s left"},
      {"under half a second left rounds down",
       {5, 4, 0, 0, milliseconds(1600)},
       0,
       "4 of 5 files, 0 failed, 0 B/s, 0s left"},
      {"all done", {4, 4, 1, 4096, seconds(2)}, 0, "4 of 4 files, 1 failed, 2.0 KiB/s, 0s left"},
      {"GiB is the largest unit",
       {2, 1, 0, 5 * 1024 * 1024 * kMiB, seconds(1)},
       0,
       "1 of 2 files, 0 failed, 5120.0 GiB/s, 1s left"},
      {"no time elapsed yet", {2, 1, 0, 4096, seconds(0)}, 0, "1 of 2 files, 0 failed, 0 B/s, 0s left"},
      {"cut one column short of a narrow terminal", {10, 0, 0, 0, seconds(0)}, 20, "0 of 10 files, 0 fa"},
      {"a terminal one column wider than the text",
       {10, 0, 0, 0, seconds(0)},
       50,
       "0 of 10 files, 0 failed, 0 B/s, time left unknown"},
      {"a terminal exactly as wide loses the last column",
       {10, 0, 0, 0, seconds(0)},
       49,
       "0 of 10 files, 0 failed, 0 B/s, time left unknow"},
  };
  for (const TextCase& c : cases) {
    // The rows share one expectation, so the label is what tells which of them failed.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(progressText(c.counts, c.width), c.text);
  }
}

// During a wait the line says what it waits for, in whole seconds rounded up, where a time left
// from the files per second so far would only grow.
TEST(ProgressTextTest, AWaitIsShownInPlaceOfTheTimeLeft) {
  // The last three fields are the files to retry, the time until the retry and the server's hold.
  // At 8 of 20 files in 8 s the usual estimate would be 12 s, yet the first row expects the retry
  // instead, with 3100 ms shown as 4s.
  const std::vector<TextCase> cases = {
      {"two files to retry",
       {20, 8, 0, 8192, seconds(8), 2, milliseconds(3100), {}},
       0,
       "8 of 20 files, 0 failed, 1.0 KiB/s, retrying 2 files in 4s"},
      {"one file to retry",
       {20, 8, 1, 0, seconds(8), 1, seconds(4), {}},
       0,
       "8 of 20 files, 1 failed, 0 B/s, retrying 1 file in 4s"},
      {"a retry due in under a second",
       {3, 0, 0, 0, seconds(1), 1, milliseconds(1), {}},
       0,
       "0 of 3 files, 0 failed, 0 B/s, retrying 1 file in 1s"},
      {"a retry due now",
       {3, 0, 0, 0, seconds(1), 1, {}, {}},
       0,
       "0 of 3 files, 0 failed, 0 B/s, retrying 1 file in 0s"},
      {"held by the server",
       {20, 8, 0, 0, seconds(8), 0, {}, milliseconds(2500)},
       0,
       "8 of 20 files, 0 failed, 0 B/s, held by the server for 3s"},
      {"a hold says more than the retries behind it",
       {20, 8, 0, 0, seconds(8), 3, seconds(2), seconds(3)},
       0,
       "8 of 20 files, 0 failed, 0 B/s, held by the server for 3s"},
      {"a hold of minutes",
       {20, 8, 0, 0, seconds(8), 0, {}, seconds(125)},
       0,
       "8 of 20 files, 0 failed, 0 B/s, held by the server for 2m05s"},
      {"cut to the terminal",
       {20, 8, 0, 0, seconds(8), 2, seconds(4), {}},
       40,
       "8 of 20 files, 0 failed, 0 B/s, retryin"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(progressText(c.counts, c.width), c.text);
  }
}

}  // namespace
}  // namespace kestrovan::progress
