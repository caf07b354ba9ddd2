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

TEST(LastResort, HowTheCommandEndedPassesThroughUnchanged) {
  EXPECT_TRUE(runGuarded([] { return ExitStatus::success(); }).ok());

  const ExitStatus failed = runGuarded([] { return ExitStatus::failure(Error("1 of 2 asset uploads failed")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.report().text(), "1 of 2 asset uploads failed");
  EXPECT_EQ(failed.stopSignal(), std::nullopt);

  const ExitStatus stopped = runGuarded([] { return ExitStatus::interrupted(SIGTERM, Error("stopped by SIGTERM")); });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.report().text(), "stopped by SIGTERM");
  EXPECT_EQ(stopped.stopSignal(), SIGTERM);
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
