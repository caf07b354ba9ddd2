// The program's tree run in-process, to see what its settings read after a command line.

#include "cmd/root.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
  EXPECT_FALSE(Execute("0.0.0-test", c.args));
  EXPECT_EQ(config::globalSettings().getString("api-key"), c.key);
  EXPECT_EQ(config::globalSettings().getString("api-host"), c.host);
  unsetenv("KESTROVAN_API_KEY");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RootSettingsTest,
    ::testing::Values(
        // `version` stands in for any runnable command: it reads no setting and prints one line.
        SettingsCase{{"version"}, nullptr, "", kDefaultApiHost},
        SettingsCase{{"version"}, "env-key", "env-key", kDefaultApiHost},
        SettingsCase{{"-k", "VALUE", "version"}, "env-key", "VALUE", kDefaultApiHost},
        SettingsCase{{"version", "-k", "VALUE"}, "env-key", "VALUE", kDefaultApiHost},
        SettingsCase{{"version", "--apiKey="}, "env-key", "", kDefaultApiHost},
        SettingsCase{{"--apiHost", "http://127.0.0.1:1/", "version"}, nullptr, "", "http://127.0.0.1:1/"}));

TEST(Root, ExecuteWrapsTheCauseOfAFailure) {
  const Status failed = Execute("0.0.0-test", {"asset_upload"});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text(), "error executing root command: requires at least 1 arg(s), only received 0");
  ASSERT_NE(failed->cause(), nullptr);
  EXPECT_EQ(failed->cause()->text(), "requires at least 1 arg(s), only received 0");
}

TEST(Root, TreeHoldsVersionThenAssetUpload) {
  const auto root = newRootCmd("1.2.3");
  ASSERT_EQ(root->commands().size(), 2u);
  EXPECT_EQ(root->commands()[0]->name(), "version");
  EXPECT_EQ(root->commands()[1]->name(), "asset_upload");
  EXPECT_EQ(root->initializers().size(), 1u);
}

}  // namespace
}  // namespace kestrovan::cmd
