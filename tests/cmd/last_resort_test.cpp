// The last resort around a command, driven with commands that end every way and that throw.

#include "cmd/last_resort.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "logging/logger.h"
#include "stdout_capture.h"

namespace kestrovan::cmd {
namespace {

// Whatever the command returned comes back as it was, every field of it, from one run of the
// command and with nothing written: the stop signal is the one that stopped it, not any.
TEST(LastResort, HowTheCommandEndedPassesThroughUnchanged) {
  struct Case {
    std::string label;
    std::function<ExitStatus()> end;
  };
  const std::vector<Case> cases = {
      {"success", [] { return ExitStatus::success(); }},
      {"failure", [] { return ExitStatus::failure(Error("1 of 2 asset uploads failed")); }},
      {"SIGTERM", [] { return ExitStatus::interrupted(SIGTERM, Error("stopped by SIGTERM")); }},
      {"SIGINT", [] { return ExitStatus::interrupted(SIGINT, Error("stopped by SIGINT")); }},
      {"SIGHUP", [] { return ExitStatus::interrupted(SIGHUP, Error("stopped by SIGHUP")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ExitStatus want = c.end();
    int runs = 0;
    std::string written;
    const ExitStatus got = [&] {  // captured only while it runs: the failures below go to fd 1 too
      testing::StdoutCapture capture;
      ExitStatus ended = runGuarded([&] {
        ++runs;
        return c.end();
      });
      written = capture.take();
      return ended;
    }();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(written, "");
    ASSERT_EQ(got.ok(), want.ok());
    EXPECT_EQ(got.stopSignal(), want.stopSignal());
    if (!want.ok()) {
      EXPECT_EQ(got.report().text(), want.report().text());
    }
  }
}

struct ThrowCase {
  std::string label;
  std::function<void()> raise;
  std::string report;
};

// An escaping exception is a failure, never a stop, whatever it is; lines logged before it stay.
TEST(LastResort, AnEscapingExceptionIsAnInternalError) {
  const std::system_error noThread(EAGAIN, std::generic_category(), "thread");
  const std::vector<ThrowCase> cases = {
      {"runtime_error", [] { throw std::runtime_error("boom"); }, "internal error: boom\n"},
      {"system_error", [&] { throw noThread; }, "internal error: " + std::string(noThread.what()) + "\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, "internal error: " + std::string(std::bad_alloc().what()) + "\n"},
      {"not a std::exception", [] { throw 42; }, "internal error: unknown exception\n"},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.label);
    testing::StdoutCapture logged;
    const ExitStatus status = runGuarded([&]() -> ExitStatus {
      logging::Get().info().str("filepath", "a.ttf").str("url", "u").send("Cached Asset URL");
      c.raise();
      return ExitStatus::success();
    });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.report().text(), c.report);
    EXPECT_EQ(status.stopSignal(), std::nullopt);
    EXPECT_EQ(testing::withoutTimes(logged.take()),
              R"({"level":"info","filepath":"a.ttf","url":"u","time":"T","message":"Cached Asset URL"})"
              "\n");
  }
}

}  // namespace
}  // namespace kestrovan::cmd
