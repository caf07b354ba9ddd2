// The program's tree run in-process, to see what its settings read after a command line.

#include "cmd/root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <sstream>

#include "config/settings.h"

namespace kestrovan::cmd {
namespace {

struct SettingsCase {
  std::vector<std::string> args;
  const char* keyVar;  // KESTROVAN_API_KEY, nullptr for unset
  std::string key;
  std::string host;
};

class RootSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(RootSettingsTest, FlagsAnywhereOnTheLineSetTheSettings) {
  const SettingsCase& c = GetParam();
  if (c.keyVar) {
    setenv("KESTROVAN_API_KEY", c.keyVar, 1);
  } else {
    unsetenv("KESTROVAN_API_KEY");
  }
  unsetenv("KESTROVAN_API_HOST");
  EXPECT_TRUE(Execute("0.0.0-test", c.args).ok());
  EXPECT_EQ(config::globalSettings().getString("api-key"), c.key);
  EXPECT_EQ(config::globalSettings().getString("api-host"), c.host);
  unsetenv("KESTROVAN_API_KEY");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, RootSettingsTest,
                         ::testing::Values(
                             // `version` stands in for any runnable command: it reads no setting and prints one line.
                             SettingsCase{{"version"}, nullptr, "", kDefaultApiHost},
                             SettingsCase{{"version"}, "env-key", "env-key", kDefaultApiHost},
                             SettingsCase{{"-k", "VALUE", "version"}, "env-key", "VALUE", kDefaultApiHost},
                             SettingsCase{{"version", "-k", "VALUE"}, "env-key", "VALUE", kDefaultApiHost},
                             SettingsCase{{"version", "--apiKey="}, "env-key", "", kDefaultApiHost},
                             SettingsCase{
                                 {"--apiHost", "http://127.0.0.1:1/", "version"}, nullptr, "", "http://127.0.0.1:1/"}));

TEST(Root, ExecuteWrapsTheCauseOfAFailure) {
  const ExitStatus failed = Execute("0.0.0-test", {"asset_upload"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.stopSignal(), std::nullopt);
  EXPECT_EQ(failed.report().text(), "error executing root command: requires at least 1 arg(s), only received 0");
  ASSERT_NE(failed.report().cause(), nullptr);
  EXPECT_EQ(failed.report().cause()->text(), "requires at least 1 arg(s), only received 0");
}

// The version reaches the commands only as it is handed to the tree, never from elsewhere.
TEST(Root, VersionPrintsTheVersionTheTreeWasGiven) {
  Result<std::unique_ptr<cli::Command>> root = newRootCmd("1.2.3-handed");
  ASSERT_TRUE(root.ok()) << root.error().text();
  std::ostringstream out;
  std::ostringstream err;
  (*root)->setOut(out);
  (*root)->setErr(err);
  EXPECT_TRUE(executeTree(**root, {"version"}).ok());
  EXPECT_EQ(out.str(), "kestrovan-cli: 1.2.3-handed\n");
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace kestrovan::cmd
