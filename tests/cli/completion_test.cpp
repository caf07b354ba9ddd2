/*
 * Checks shell completion in two halves: working out what an unfinished command line may go on
 * with, and printing the answer. Table rows run completeCommandLine on a fresh TestTree and
 * compare the candidates, their order and the directive. The later tests build Completions by
 * hand, so the printed form and the directive names are pinned without a command tree.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include "cli/default_commands.h"
#include "test_tree.h"

namespace kestrovan::cli {
namespace {

// The last of `words` is the one still being typed: {"alpha", ""} asks what may follow `alpha`,
// while {"se"} asks for names that begin with `se`.
struct CompletionCase {
  std::vector<std::string> words;
  std::vector<std::string> candidates;
  unsigned directive;
};

class CompletionTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionTest, OffersCandidates) {
  const CompletionCase& c = GetParam();
  testing::TestTree tree;
  // TestTree has no help command of its own, and rows such as {"help", "group", "i"} need one.
  addHelpCommand(*tree.root);
  tree.find("beta").setArgsCompletion(directoryCompletions);
  const Completions got = completeCommandLine(*tree.root, c.words);
  EXPECT_EQ(got.candidates, c.candidates);
  EXPECT_EQ(got.directive, c.directive);
}

// Flags already given are not offered again: after `-k K -v`, the word `--` leaves only `--help`.
// A flag still waiting for its value yields no candidates and turns file completion off, whether
// written `-k`, `-vk`, `--key` or `--key=ab`. After a bare `--`, the word `-` is an argument,
// hence the default directive.
INSTANTIATE_TEST_SUITE_P(
    Words, CompletionTest,
    ::testing::Values(
        CompletionCase{
            {""},
            {"alpha\tFirst command", "beta\tSecond command", "group\tA group", "help\tHelp about any command"},
            kDirectiveNoFileComp},
        CompletionCase{{"-v", "g"}, {"group\tA group"}, kDirectiveNoFileComp},
        CompletionCase{{"se"}, {}, kDirectiveNoFileComp},  // hidden
        CompletionCase{{"alpha", ""}, {"one\tThe one"}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "x", ""}, {}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", ""}, {}, kDirectiveDefault},
        CompletionCase{{"beta", ""}, {}, kDirectiveFilterDirs},
        CompletionCase{{"b2", "dir", ""}, {}, kDirectiveFilterDirs},
        CompletionCase{{"alpha", "one", "-"},
                       {"--help\thelp for one", "-h\thelp for one", "--key\tThe key", "-k\tThe key",
                        "--verbose\tMore output", "-v\tMore output"},
                       kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "--k"}, {"--key\tThe key"}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "-k", "K", "-v", "--"}, {"--help\thelp for one"}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "-k", ""}, {}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "-vk", ""}, {}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "--key", ""}, {}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "--key=ab"}, {}, kDirectiveNoFileComp},
        CompletionCase{{"alpha", "one", "--", "-"}, {}, kDirectiveDefault},
        CompletionCase{{"alpha", "one", "--bogus", ""}, {}, kDirectiveError},
        CompletionCase{{"zzz", ""}, {}, kDirectiveError},
        CompletionCase{
            {"help", ""}, {"alpha\tFirst command", "beta\tSecond command", "group\tA group"}, kDirectiveNoFileComp},
        CompletionCase{{"help", "group", "i"}, {"inner\tInner command"}, kDirectiveNoFileComp}));

// Each candidate is cut at its first newline and trimmed at both ends, so " b \t two\nlines"
// prints as "b \t two". Without descriptions the cut is at the tab and the blank before it goes
// too. The directive follows as a number, even when there are no candidates.
TEST(CompletionOutput, PrintsFirstLineTrimmedAndTheDirective) {
  const Completions completions{{"a\tdescription of a", " b \t two\nlines", "c"}, kDirectiveNoFileComp};
  EXPECT_EQ(formatCompletions(completions, true), "a\tdescription of a\nb \t two\nc\n:4\n");
  EXPECT_EQ(formatCompletions(completions, false), "a\nb\nc\n:4\n");
  EXPECT_EQ(formatCompletions({}, true), ":0\n");
}

// Directives are bits that can be combined; the default has no bit set and still gets a name.
TEST(CompletionOutput, NamesDirectives) {
  EXPECT_EQ(directiveNames(kDirectiveDefault), "Default");
  EXPECT_EQ(directiveNames(kDirectiveError), "Error");
  EXPECT_EQ(directiveNames(kDirectiveNoSpace | kDirectiveNoFileComp), "NoSpace, NoFileComp");
  EXPECT_EQ(directiveNames(kDirectiveFilterDirs), "FilterDirs");
}

}  // namespace
}  // namespace kestrovan::cli
