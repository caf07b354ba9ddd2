/*
 * Runs whole command lines through Command::execute and checks the order of its stages and what
 * reaches stdout and stderr. The fixture logs initializers, beta's validator and the run functions
 * in one list, so a skipped or misplaced stage shows up in `calls`. Each test builds its own tree,
 * because execute adds commands to the root and parsing changes the flags.
 */
#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/help.h"
#include "test_tree.h"

namespace kestrovan::cli {
namespace {

using Calls = std::vector<std::string>;

// The `-k` after `--` is an argument, not the key flag, so it reaches the run function as text.
TEST(Execute, InitializersRunAfterParsingAndBeforeValidationAndRun) {
  testing::TestTree tree;
  EXPECT_TRUE(tree.root->execute({"beta", "-v", "x", "--", "-k"}).ok());
  EXPECT_EQ(tree.calls, (Calls{"init", "validate", "run beta x -k"}));
  // `-v` was given after `beta` but is declared on the root, so its value is read back there.
  EXPECT_TRUE(tree.root->persistentFlags().lookup("verbose")->boolValue());
  EXPECT_EQ(tree.out.str(), "");
  EXPECT_EQ(tree.err.str(), "");
}

// Help wins over validation as well: `one` accepts no arguments, yet `extra` causes no error.
TEST(Execute, HelpFlagPrintsHelpWithoutInitializers) {
  testing::TestTree tree;
  EXPECT_TRUE(tree.root->execute({"alpha", "one", "--help", "extra"}).ok());
  EXPECT_EQ(tree.calls, Calls{});
  EXPECT_EQ(tree.out.str(), helpText(tree.find("alpha one")));
}

TEST(Execute, NotRunnableCommandPrintsHelpBeforeCheckingArguments) {
  testing::TestTree tree;
  EXPECT_TRUE(tree.root->execute({"group", "extra"}).ok());
  EXPECT_EQ(tree.calls, Calls{});
  EXPECT_TRUE(tree.out.str().starts_with("A group\n\nUsage:\n  app group [command]\n"));
}

// The initializer has already run when the validator refuses, so its effects stand even for a line
// that fails.
TEST(Execute, ValidatorFailureReportsErrorAndUsage) {
  testing::TestTree tree;
  const Status failed = tree.root->execute({"beta"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "requires at least 1 arg(s), only received 0");
  EXPECT_EQ(tree.calls, (Calls{"init", "validate"}));
  EXPECT_EQ(tree.err.str(),
            "Error: requires at least 1 arg(s), only received 0\n" + usageText(tree.find("beta")) + "\n");
}

TEST(Execute, SilencedUsageLeavesOnlyTheErrorLine) {
  testing::TestTree tree;
  tree.find("alpha one").setSilenceUsage(true);
  ASSERT_FALSE(tree.root->execute({"alpha", "one", "now"}).ok());
  EXPECT_EQ(tree.err.str(), "Error: unknown command \"now\" for \"app alpha one\"\n");
}

// The fixture already gave `alpha` a run function that returns nothing; the status of the one set
// here decides the result.
TEST(Execute, ErrorRunFailsExecutionAndNoResultRunCannot) {
  testing::TestTree tree;
  tree.find("alpha").setErrorRun([](Command&, const Command::Args&) -> Status { return Error("it broke"); });
  tree.find("alpha").setSilenceUsage(true);
  const Status failed = tree.root->execute({"alpha"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "it broke");
  EXPECT_EQ(tree.err.str(), "Error: it broke\n");
}

// `--bogus=1` carries its own value, so `zzz` is taken as the command name. The report is about
// that name and not the unknown flag, and a one-line hint stands in for the usage text.
TEST(Execute, UnknownCommandAtRootSkipsParsingAndPointsToHelp) {
  testing::TestTree tree;
  const Status failed = tree.root->execute({"--bogus=1", "zzz"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(tree.calls, Calls{});
  EXPECT_EQ(tree.err.str(), "Error: unknown command \"zzz\" for \"app\"\nRun 'app --help' for usage.\n");
}

// The two built-in commands come after the tree's own, with help before completion.
TEST(Execute, AddsHelpAndCompletionCommandsInOrder) {
  testing::TestTree tree;
  EXPECT_TRUE(tree.root->execute({"alpha"}).ok());
  std::vector<std::string> names;
  for (const auto& c : tree.root->commands()) names.push_back(c->name());
  EXPECT_EQ(names, (Calls{"alpha", "beta", "group", "secret", "empty", "help", "completion"}));
}

// The last call comes from the fixture's run function, which shows that the built-in command did
// not replace this one.
TEST(Execute, ExistingCompletionCommandIsKept) {
  testing::TestTree tree;
  tree.root->addCommand(tree.runnable("completion", "Mine"));
  EXPECT_TRUE(tree.root->execute({"completion", "x"}).ok());
  EXPECT_EQ(tree.calls.back(), "run completion x");
}

// Candidates and the numeric directive go to stdout for the shell script to read; the readable
// directive name goes to stderr. The name must match exactly: `__complete_` is an ordinary unknown
// command and leaves no request command behind.
TEST(Execute, RequestCommandExistsOnlyForLinesThatNameIt) {
  testing::TestTree tree;
  EXPECT_TRUE(tree.root->execute({"__complete", "al"}).ok());
  EXPECT_EQ(tree.out.str(), "alpha\tFirst command\n:4\n");
  EXPECT_EQ(tree.err.str(), "Completion ended with directive: NoFileComp\n");

  testing::TestTree other;
  ASSERT_FALSE(other.root->execute({"__complete_"}).ok());
  EXPECT_EQ(other.root->findSubcommand("__complete"), nullptr);
}

}  // namespace
}  // namespace kestrovan::cli
