/*
 * Checks how resolve walks from the root to the command a line names, before any flag is parsed.
 * It matches words against subcommands level by level and hands back the remaining words, flags
 * included, for the later parse. To do that it must guess which words are flag values, and many
 * rows pin that guess. Only the root rejects an unknown word, and a validator of its own turns
 * that off.
 */
#include "cli/resolve.h"

#include <gtest/gtest.h>

#include "test_tree.h"

namespace kestrovan::cli {
namespace {

struct ResolveCase {
  std::vector<std::string> words;
  std::string path;
  std::vector<std::string> rest = {};
  std::string error = "";
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, FindsTheNamedCommand) {
  const ResolveCase& c = GetParam();
  testing::TestTree tree;
  const Resolution found = resolve(*tree.root, c.words);
  EXPECT_EQ(found.command->commandPath(), c.path);
  EXPECT_EQ(found.words, c.rest);
  // error() is read only for a failed status; success stands for the empty text in the table.
  EXPECT_EQ(found.error.ok() ? "" : found.error.error().text(), c.error);
}

// In `alpha -k K one x`, `-k` takes K, so the search goes on to `one` and leaves `-k K x`. A bare
// `--` ends the search. The fixture declares no help flag, so `--help` counts as unknown and
// swallows `alpha`. Names match by exact case, though `Alpha` still earns a suggestion. Empty
// words are passed over, and the first other word decides: `zzz` fails even with `alpha` after it.
INSTANTIATE_TEST_SUITE_P(
    Words, ResolveTest,
    ::testing::Values(
        ResolveCase{{}, "app", {}}, ResolveCase{{"alpha"}, "app alpha", {}},
        ResolveCase{{"alpha", "one"}, "app alpha one", {}},
        ResolveCase{{"-k", "K", "alpha", "x"}, "app alpha", {"-k", "K", "x"}},
        ResolveCase{{"alpha", "-k", "K", "one", "x"}, "app alpha one", {"-k", "K", "x"}},
        ResolveCase{{"alpha", "x", "-k", "K"}, "app alpha", {"x", "-k", "K"}},
        ResolveCase{{"--key=K", "alpha"}, "app alpha", {"--key=K"}},
        ResolveCase{{"-v", "alpha"}, "app alpha", {"-v"}},  // a known boolean takes no value
        ResolveCase{{"--verbose", "alpha"}, "app alpha", {"--verbose"}},
        // A value-taking or unknown flag takes the next word, even a command name.
        ResolveCase{{"-k", "alpha"}, "app", {"-k", "alpha"}},
        ResolveCase{{"--key", "alpha", "beta"}, "app beta", {"--key", "alpha"}},
        ResolveCase{{"--help", "alpha"}, "app", {"--help", "alpha"}},
        ResolveCase{{"-h", "alpha"}, "app", {"-h", "alpha"}}, ResolveCase{{"---x", "alpha"}, "app", {"---x", "alpha"}},
        ResolveCase{{"-vk", "alpha"}, "app alpha", {"-vk"}},  // a cluster never takes the next word here
        ResolveCase{{"", "alpha", ""}, "app alpha", {"", ""}}, ResolveCase{{"--", "alpha"}, "app", {"--", "alpha"}},
        ResolveCase{{"alpha", "--", "one"}, "app alpha", {"--", "one"}}, ResolveCase{{"b2", "x"}, "app beta", {"x"}},
        ResolveCase{{"secret"}, "app secret", {}}, ResolveCase{{"group", "inner"}, "app group inner", {}},
        ResolveCase{{"alpha", "zzz"}, "app alpha", {"zzz"}},  // below the root, extra words are arguments
        ResolveCase{
            {"Alpha"}, "app", {"Alpha"}, "unknown command \"Alpha\" for \"app\"\n\nDid you mean this?\n\talpha\n"},
        ResolveCase{{"-k", "K", "zzz"}, "app", {"-k", "K", "zzz"}, "unknown command \"zzz\" for \"app\""},
        ResolveCase{{"", "zzz", "alpha"}, "app", {"", "zzz", "alpha"}, "unknown command \"zzz\" for \"app\""}));

TEST(Resolve, RootWithItsOwnValidatorTakesUnknownWordsAsArguments) {
  testing::TestTree tree;
  // A minimum of zero accepts any arguments; what matters is that the root now has a validator at
  // all.
  tree.root->setValidator(minimumNArgs(0));
  const Resolution found = resolve(*tree.root, {"zzz"});
  EXPECT_EQ(found.command, tree.root.get());
  EXPECT_TRUE(found.error.ok());
}

// The alias and the name lead to the same command, so only calledAs keeps the word that was typed.
TEST(Resolve, RecordsTheWordThatNamedTheCommand) {
  testing::TestTree tree;
  EXPECT_EQ(resolve(*tree.root, {"b2"}).calledAs, "b2");
  EXPECT_EQ(resolve(*tree.root, {"beta"}).calledAs, "beta");
}

}  // namespace
}  // namespace kestrovan::cli
