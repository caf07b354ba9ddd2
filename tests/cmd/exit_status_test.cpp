// How asset_upload's run ending reaches main: through the real root command, which wraps the
// run's error, as the value main turns into the exit status.

#include "cmd/exit_status.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/root.h"

namespace kestrovan::cmd {
namespace {

struct EndingCase {
  std::string label;
  Status runEnded;
  bool ok;
  std::optional<int> stopSignal;
};

// What `asset_upload fonts` returns when its run ends with `runEnded`.
ExitStatus executeEndingWith(const Status& runEnded, std::ostringstream& err) {
  Result<std::unique_ptr<cli::Command>> root = newRootCmd("0.0.0-test");
  EXPECT_TRUE(root.ok());
  std::ostringstream out;
  (*root)->setOut(out);
  (*root)->setErr(err);
  (*root)->findSubcommand("asset_upload")->setErrorRun([&](cli::Command&, const cli::Command::Args&) {
    return runEnded;
  });
  return exitStatusOf(executeTree(**root, {"asset_upload", "fonts"}));
}

TEST(ExitStatus, TheRunsEndingReachesMainThroughTheTreesWrapping) {
  const std::vector<EndingCase> cases = {
      {"success", Status::success(), true, std::nullopt},
      {"failure", Error("3 of 5 asset uploads failed"), false, std::nullopt},
      {"SIGTERM", stoppedBy(SIGTERM, "stopped by SIGTERM; 2 of 5 asset uploads not finished"), false, SIGTERM},
      {"SIGINT", stoppedBy(SIGINT, "stopped by SIGINT"), false, SIGINT},
      {"SIGHUP", stoppedBy(SIGHUP, "stopped by SIGHUP; 1 of 5 asset uploads failed"), false, SIGHUP},
      // The words alone are no mark: only the run that saw the signal says it came.
      {"the text of a stop", Error("stopped by SIGTERM"), false, std::nullopt},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream err;
    const ExitStatus status = executeEndingWith(c.runEnded, err);
    EXPECT_EQ(status.ok(), c.ok);
    EXPECT_EQ(status.stopSignal(), c.stopSignal);
    if (c.ok) {
      EXPECT_EQ(err.str(), "");
      continue;
    }
    // The texts are the run's own, whether or not a signal rides along.
    const std::string& summary = c.runEnded.error().text();
    EXPECT_EQ(err.str(), "Error: " + summary + "\n");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.report().text(), "error executing root command: " + summary);
  }
}

}  // namespace
}  // namespace kestrovan::cmd
