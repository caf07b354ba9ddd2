/*
 * Checks the logger from building an event to writing its line. Most tests end an event with
 * finishLine, which returns the line, mask its time and compare the whole text. The others call
 * send and read back two pipes, one for log output and one for the logger's own diagnostics, so a
 * stray byte in either shows. The last tests make writing hard with refused, interrupted and full
 * descriptors.
 */
#include "logging/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "logging/nested_object.h"
#include "pipe.h"
#include "tz_guard.h"

namespace kestrovan::logging {

using json::JsonObject;

namespace {

using kestrovan::testing::Pipe;

// Replaces the value of "time" with T after checking that it is UTC to the second.
std::string withTimeMasked(const std::string& line) {
  // A time in another zone or with fractions does not match, so the line comes back unchanged and
  // the caller's comparison fails. That is how the check is made.
  static const std::regex time(R"re("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")re");
  return std::regex_replace(line, time, "\"time\":\"T\"");
}

// Members are built in this order: the zone is set first, and both pipes exist before the logger
// takes their write ends. Keep logger_ last, so that it is also destroyed before the pipes.
class LoggerTest : public ::testing::Test {
 protected:
  TzGuard utc_{"UTC"};
  Pipe out_;
  Pipe diagnostics_;
  Logger logger_{out_.writeEnd(), "/dev/stdout", "kestrovan-cli", diagnostics_.writeEnd()};
};

TEST_F(LoggerTest, EventWithoutFieldsHasLevelTimeAndMessage) {
  EXPECT_EQ(withTimeMasked(logger_.error().finishLine("invalid apiKey")),
            "{\"level\":\"error\",\"time\":\"T\",\"message\":\"invalid apiKey\"}\n");
}

TEST_F(LoggerTest, ErrorComesRightAfterLevelThenCallerFieldsInOrder) {
  const std::string line = logger_.err(Error("open fonts/a.ttf: permission denied"))
                               .str("filepath", "fonts/a.ttf")
                               .str("a", "1")
                               .finishLine("Error occurred while opening file");
  EXPECT_EQ(withTimeMasked(line),
            "{\"level\":\"error\",\"error\":\"open fonts/a.ttf: permission denied\",\"filepath\":\"fonts/a.ttf\","
            "\"a\":\"1\",\"time\":\"T\",\"message\":\"Error occurred while opening file\"}\n");
}

TEST_F(LoggerTest, NumberFieldIsAJsonNumberInItsPlace) {
  // The second number is the largest unsigned 64-bit value. Passing through a double would round
  // it to 2^64, so exact digits show that it stays an integer.
  const std::string line =
      logger_.info().str("filepath", "a.ttf").number("size", 0).number("big", 18446744073709551615u).finishLine("m");
  EXPECT_EQ(withTimeMasked(line),
            "{\"level\":\"info\",\"filepath\":\"a.ttf\",\"size\":0,\"big\":18446744073709551615,\"time\":\"T\","
            "\"message\":\"m\"}\n");
}

TEST_F(LoggerTest, EventFromAbsentErrorIsInfoWithoutErrorField) {
  // With no error held, err() lowers the level to info and leaves the "error" key out, so a caller
  // can pass a result on without testing it first.
  const std::optional<Error> none;
  EXPECT_EQ(withTimeMasked(logger_.err(none).str("url", "u").finishLine("m")),
            "{\"level\":\"info\",\"url\":\"u\",\"time\":\"T\",\"message\":\"m\"}\n");
  const std::optional<Error> some = Error("boom");
  EXPECT_EQ(withTimeMasked(logger_.err(some).finishLine("m")),
            "{\"level\":\"error\",\"error\":\"boom\",\"time\":\"T\",\"message\":\"m\"}\n");
}

TEST_F(LoggerTest, EmptyMessageLeavesMessageOut) {
  EXPECT_EQ(withTimeMasked(logger_.info().finishLine("")), "{\"level\":\"info\",\"time\":\"T\"}\n");
}

TEST_F(LoggerTest, ObjectFieldTakesTheNestedObjectInPlace) {
  // The members come out sorted by name, "code" before "status", whatever order they are given in
  // here.
  const JsonObject reply{{"status", "failed"}, {"code", 7}};
  const std::string line = logger_.error()
                               .object("response_body", makeNestedObject(reply))
                               .str("filepath", "fonts/a.ttf")
                               .finishLine("Response body missing expected field 'error' or 'cached_asset_url'");
  EXPECT_EQ(withTimeMasked(line),
            "{\"level\":\"error\",\"response_body\":{\"code\":7,\"status\":\"failed\"},\"filepath\":\"fonts/a.ttf\","
            "\"time\":\"T\",\"message\":\"Response body missing expected field 'error' or 'cached_asset_url'\"}\n");
  EXPECT_EQ(withTimeMasked(logger_.error().object("response_body", makeNestedObject({})).finishLine("m")),
            "{\"level\":\"error\",\"response_body\":{},\"time\":\"T\",\"message\":\"m\"}\n");
}

// All four places use the top-level rule: DEL is escaped, while U+2028 keeps its raw bytes.
TEST_F(LoggerTest, KeysValuesErrorAndMessageFollowTheStringRule) {
  const std::string line = logger_.err(Error("a\"b"))
                               .str("k\\ey", "t\tx\xFF")
                               .finishLine("q\" b\\ t\t n\n e\x1b d\x7f \xC3\xA9 \xE2\x80\xA8 \xFF");
  EXPECT_EQ(withTimeMasked(line),
            "{\"level\":\"error\",\"error\":\"a\\\"b\",\"k\\\\ey\":\"t\\tx\\ufffd\",\"time\":\"T\","
            "\"message\":\"q\\\" b\\\\ t\\t n\\n e\\u001b d\\u007f \xC3\xA9 \xE2\x80\xA8 \\ufffd\"}\n");
}

TEST_F(LoggerTest, TimeIsTheLocalTimeOfSending) {
  // The clock is read on both sides of the call. Everything is in whole seconds, so the sent time
  // may equal either bound.
  const std::time_t before = std::time(nullptr);
  const std::string line = logger_.info().finishLine("m");
  const std::time_t after = std::time(nullptr);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(line, m, std::regex(R"re("time":"(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z")re")));
  std::tm parsed{};
  parsed.tm_year = std::stoi(m[1]) - 1900;
  parsed.tm_mon = std::stoi(m[2]) - 1;
  parsed.tm_mday = std::stoi(m[3]);
  parsed.tm_hour = std::stoi(m[4]);
  parsed.tm_min = std::stoi(m[5]);
  parsed.tm_sec = std::stoi(m[6]);
  // timegm reads the fields as UTC, which is right only because the fixture sets the zone to UTC.
  const std::time_t sent = timegm(&parsed);
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);
}

TEST(LoggerZoneTest, TimeCarriesTheLocalOffset) {
  TzGuard kolkata("Asia/Kolkata");
  // Only finishLine is called here and it hands the line back, so the logger needs no real
  // descriptors.
  const Logger logger(-1, "/dev/stdout", "kestrovan-cli", -1);
  const std::string line = logger.info().finishLine("m");
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"re(\{"level":"info","time":"[-0-9]{10}T[:0-9]{8}\+05:30","message":"m"\}\n)re")))
      << line;
}

TEST_F(LoggerTest, SendWritesEachLineOnceAndNothingElse) {
  logger_.info().str("n", "1").send("first");
  {
    // Moving hands over the right to write: the source writes nothing, and the target writes on
    // its first send only. An event that is destroyed without being sent leaves no line either.
    Event unsent = logger_.info();
    Event moved = std::move(unsent);
    unsent.send("from a moved-from event");  // NOLINT(bugprone-use-after-move): must write nothing
    moved.send("second");
    moved.send("sent twice");
  }
  { Event dropped = logger_.error(); }
  const std::string out = withTimeMasked(out_.drain());
  EXPECT_EQ(out,
            "{\"level\":\"info\",\"n\":\"1\",\"time\":\"T\",\"message\":\"first\"}\n"
            "{\"level\":\"info\",\"time\":\"T\",\"message\":\"second\"}\n");
  EXPECT_EQ(diagnostics_.drain(), "");
}

// Lines held by one logger stay out of the output until written; the logger it came from writes as usual.
TEST_F(LoggerTest, HeldLinesAreKeptUntilWrittenTogether) {
  HeldLines hold;
  const Logger holding = logger_.heldIn(hold);
  holding.info().str("n", "1").send("first");
  logger_.info().send("not held");
  holding.error().send("second");
  // Read the size before take(), which empties the store; a second take() returns an empty string.
  const std::size_t heldBytes = hold.size();
  const std::string held = hold.take();
  EXPECT_EQ(heldBytes, held.size());
  EXPECT_EQ(hold.take(), "");
  logger_.info().send("after");
  // Held lines reach the output when they are written, not when they were sent, so they follow
  // "after" although they were sent before it. Their own order is kept.
  logger_.writeHeld(held);
  EXPECT_EQ(withTimeMasked(out_.drain()),
            "{\"level\":\"info\",\"time\":\"T\",\"message\":\"not held\"}\n"
            "{\"level\":\"info\",\"time\":\"T\",\"message\":\"after\"}\n"
            "{\"level\":\"info\",\"n\":\"1\",\"time\":\"T\",\"message\":\"first\"}\n"
            "{\"level\":\"error\",\"time\":\"T\",\"message\":\"second\"}\n");
}

TEST_F(LoggerTest, RefusedWriteDropsTheLineAndReportsIt) {
  // The descriptor is open but not writable, so each write fails with EBADF. Two events must give
  // two diagnostics, which shows that one failure does not silence the next event.
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  const Logger refusing(readOnly, "/dev/stdout", "kestrovan-cli", diagnostics_.writeEnd());
  refusing.error().send("one");
  refusing.info().send("two");
  close(readOnly);
  EXPECT_EQ(diagnostics_.drain(),
            "kestrovan-cli: could not write event: write /dev/stdout: bad file descriptor\n"
            "kestrovan-cli: could not write event: write /dev/stdout: bad file descriptor\n");
}

// Reads the pipe slowly until end of file, so that the writer keeps finding it full.
std::string readSlowly(Pipe& pipe) {
  std::string all;
  char buf[8192];
  for (;;) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // End of file comes only once every write end is closed, so callers must call closeWrite()
    // before joining the reading thread, or the join waits forever.
    const ssize_t n = ::read(pipe.readEnd(), buf, sizeof buf);
    if (n > 0)
      all.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  return all;
}

// The handler has no captures, so its counter lives at namespace scope, and it is atomic because a
// signal may arrive at any point.
std::atomic<int> alarms{0};

TEST_F(LoggerTest, LongLineSurvivesPartialWritesAndInterruptions) {
  // One mebibyte is far more than a pipe normally holds, so the line cannot go out in a single
  // write.
  const std::string value(1 << 20, 'x');
  // Keep the alarm away from the reader thread, which inherits this mask.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  std::string received;
  std::thread reader([&] { received = readSlowly(out_); });
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

  struct sigaction onAlarm {};
  onAlarm.sa_handler = [](int) { alarms.fetch_add(1); };  // no SA_RESTART: write returns early
  struct sigaction previous {};
  // The handler must be in place before the timer starts, since the default action of SIGALRM ends
  // the process.
  sigaction(SIGALRM, &onAlarm, &previous);
  // The alarm first fires after 500 microseconds and then repeats at that interval.
  const itimerval every{{0, 500}, {0, 500}};
  setitimer(ITIMER_REAL, &every, nullptr);

  logger_.info().str("v", value).send("long");

  // A zero timer disarms it. This comes before the old handler is restored, or a late alarm could
  // meet the default action.
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  out_.closeWrite();
  reader.join();

  // Without this the test could pass with no interruption at all.
  EXPECT_GT(alarms.load(), 0);
  EXPECT_EQ(withTimeMasked(received),
            "{\"level\":\"info\",\"v\":\"" + value + "\",\"time\":\"T\",\"message\":\"long\"}\n");
  EXPECT_EQ(diagnostics_.drain(), "");
}

TEST(LoggerNonBlockingTest, FullNonBlockingPipeIsWaitedOn) {
  TzGuard utc("UTC");
  Pipe out;
  // Only the write end becomes non-blocking. A full pipe then fails with EAGAIN instead of
  // blocking, and the logger must wait and go on without losing bytes or reporting an error.
  ASSERT_EQ(fcntl(out.writeEnd(), F_SETFL, O_NONBLOCK), 0);
  Pipe diagnostics;
  const Logger logger(out.writeEnd(), "/dev/stdout", "kestrovan-cli", diagnostics.writeEnd());
  const std::string value(1 << 20, 'y');
  std::string received;
  std::thread reader([&] { received = readSlowly(out); });
  logger.info().str("v", value).send("long");
  out.closeWrite();
  reader.join();
  EXPECT_EQ(withTimeMasked(received),
            "{\"level\":\"info\",\"v\":\"" + value + "\",\"time\":\"T\",\"message\":\"long\"}\n");
  EXPECT_EQ(diagnostics.drain(), "");
}

}  // namespace
}  // namespace kestrovan::logging
