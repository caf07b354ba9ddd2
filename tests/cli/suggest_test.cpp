/*
 * Covers the suggestions made for a mistyped command name. levenshtein supplies the distance,
 * suggestionsFor picks subcommands that are close enough or begin with the typed text, and
 * suggestionText formats them for an error message.
 */
#include "cli/suggest.h"

#include <gtest/gtest.h>

#include "cli/command.h"
#include "test_tree.h"

namespace kestrovan::cli {
namespace {

TEST(Levenshtein, CountsByteEdits) {
  EXPECT_EQ(levenshtein("", ""), 0u);
  EXPECT_EQ(levenshtein("abc", ""), 3u);
  EXPECT_EQ(levenshtein("", "abc"), 3u);
  EXPECT_EQ(levenshtein("kitten", "sitting"), 3u);
  EXPECT_EQ(levenshtein("flaw", "lawn"), 2u);
  // Swapping two neighbouring letters costs two edits, not one.
  EXPECT_EQ(levenshtein("versoin", "version"), 2u);
  EXPECT_EQ(levenshtein("\xc3\xa9", "e"), 2u);  // two bytes against one
  // None of the seven letters is an x, so the cost is 7 replacements and 99993 deletions.
  EXPECT_EQ(levenshtein(std::string(100000, 'x'), "version"), 100000u);
}

// `alphabet` is four edits from `alph`, so it qualifies by its prefix. `hepl` is only two edits
// from `help`, so it is the help mark, not the distance, that keeps it out.
TEST(Suggestions, FollowListOrderAndSkipHiddenHelpAndUnavailable) {
  testing::TestTree tree;
  tree.root->addCommand(std::make_unique<Command>("help", "Help")).markAsHelpCommand();
  tree.root->addCommand(tree.runnable("alphabet", "Letters"));
  EXPECT_EQ(suggestionsFor(*tree.root, "alph"), (std::vector<std::string>{"alpha", "alphabet"}));
  EXPECT_EQ(suggestionsFor(*tree.root, "ALPHA"), (std::vector<std::string>{"alpha", "alphabet"}));
  EXPECT_EQ(suggestionsFor(*tree.root, "hepl"), std::vector<std::string>{});
  EXPECT_EQ(suggestionsFor(*tree.root, "secre"), std::vector<std::string>{});
  EXPECT_EQ(suggestionsFor(*tree.root, "empty"), std::vector<std::string>{});
  EXPECT_EQ(suggestionsFor(*tree.root, "gruop"), std::vector<std::string>{"group"});  // available through `inner`
}

// `btea` needs two replacements to become `beta`, as does `bxxa`; `xxxa` needs three.
TEST(Suggestions, DistanceTwoSuggestsAndThreeDoesNot) {
  testing::TestTree tree;
  EXPECT_EQ(suggestionsFor(*tree.root, "btea"), std::vector<std::string>{"beta"});
  EXPECT_EQ(suggestionsFor(*tree.root, "bxxa"), std::vector<std::string>{"beta"});
  EXPECT_EQ(suggestionsFor(*tree.root, "xxxa"), std::vector<std::string>{});
}

TEST(Suggestions, LowerCaseRuneByRune) {
  testing::TestTree tree;
  // U+0130 (capital I with dot) lower-cases to "i"; an invalid byte to U+FFFD, three bytes long.
  tree.root->addCommand(tree.runnable("init", "Initialise"));
  EXPECT_EQ(suggestionsFor(*tree.root, "\xc4\xb0NIT"), std::vector<std::string>{"init"});
  // The replacement's three bytes against the single `t` make three edits, one too many; the raw
  // byte would have made it one edit and a match.
  EXPECT_EQ(suggestionsFor(*tree.root, "ini\xff"), std::vector<std::string>{});
  EXPECT_EQ(suggestionsFor(*tree.root, "in\xff"), std::vector<std::string>{});
}

// With no match the text is empty. Otherwise it starts with two newlines, so it can be appended
// straight to the error message.
TEST(Suggestions, Text) {
  testing::TestTree tree;
  EXPECT_EQ(suggestionText(*tree.root, "zzzzz"), "");
  EXPECT_EQ(suggestionText(*tree.root, "a"), "\n\nDid you mean this?\n\talpha\n");
}

}  // namespace
}  // namespace kestrovan::cli
