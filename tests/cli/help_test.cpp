/*
 * Compares help output with literal text, so spacing, blank lines and section order all count. It
 * works from the inside out: flagUsages lays out a flag table, useLine builds one usage line,
 * usageText assembles the sections, and helpText puts the description in front. The functions are
 * called directly on trees that have not been executed, so the help flag and the built-in commands
 * appear only where a test adds them.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/flag_set.h"
#include "test_tree.h"

namespace kestrovan::cli {
namespace {

// Rows are sorted by long name, not by order of adding. The widest row, `      --a-long-name
// string`, takes 26 columns, so descriptions start after 29, and the second line of a description
// is indented by the same 29. Quotes inside a string default are escaped.
TEST(FlagUsages, AlignsDescriptionsThreeColumnsAfterTheWidestFlag) {
  FlagSet flags;
  flags.addBool("zeta", 'z', "last by name");
  flags.addString("a-long-name", '\0', "say \"hi\"", "a string\nover two lines");
  flags.addBool("b", 'b', "bool");
  flags.addString("hidden", '\0', "", "never shown")->setHidden(true);
  EXPECT_EQ(flagUsages(flags),
            "      --a-long-name string   a string\n"
            "                             over two lines (default \"say \\\"hi\\\"\")\n"
            "  -b, --b                    bool\n"
            "  -z, --zeta                 last by name");
}

TEST(FlagUsages, ShowsNonStringDefaultsWithoutQuotes) {
  FlagSet flags;
  // The flag is built by hand because addBool, as used here, takes no default, and a false one
  // would not be shown.
  auto on = std::make_shared<Flag>("on", '\0', FlagKind::kBool, "true", "switched on");
  flags.add(on);
  EXPECT_EQ(flagUsages(flags), "      --on   switched on (default true)");
}

// The default is printed in duration form, so 90 seconds reads 1m30s; zero counts as no default.
TEST(FlagUsages, NamesTheDurationTypeAndShowsOnlyANonZeroDefault) {
  FlagSet flags;
  flags.addDuration("timeout", '\0', std::chrono::seconds(0), "no limit by default");
  flags.addDuration("wait", 'w', std::chrono::seconds(90), "how long");
  EXPECT_EQ(flagUsages(flags),
            "      --timeout duration   no limit by default\n"
            "  -w, --wait duration      how long (default 1m30s)");
}

// The missing shorthand still takes up its columns, which keeps the long names aligned.
TEST(FlagUsages, NamesTheIntTypeAndShowsOnlyANonZeroDefault) {
  FlagSet flags;
  flags.addInt("jobs", '\0', 1, {.min = 1, .max = 64}, "how many");
  flags.addInt("tries", 't', 0, {.min = 0, .max = 9}, "none by default");
  EXPECT_EQ(flagUsages(flags),
            "      --jobs int    how many (default 1)\n"
            "  -t, --tries int   none by default");
}

// With no flags to offer, the use line carries no `[flags]` marker.
TEST(Help, CommandWithoutFlagsOrSubcommandsHasOnlyItsUseLine) {
  Command bare("bare", "A bare command");
  bare.setRun([](Command&, const Command::Args&) {});
  EXPECT_EQ(helpText(bare), "A bare command\n\nUsage:\n  bare\n");
}

// The long text replaces the short one and loses its trailing blanks before the two newlines are
// added. With nothing to run and no subcommands, there is no usage section at all.
TEST(Help, NotRunnableWithoutSubcommandsShowsOnlyItsText) {
  testing::TestTree tree;
  tree.find("empty").setLong("Long text \n\t\n");
  EXPECT_EQ(helpText(tree.find("empty")), "Long text\n\n");
}

// Names are padded to at least 11 columns plus a space, so `inner` is followed by seven spaces.
// The root's persistent flags count as global when seen from a subcommand.
TEST(Help, GroupListsAvailableSubcommandsSortedAndPaddedToEleven) {
  testing::TestTree tree;
  EXPECT_EQ(usageText(tree.find("group")),
            "Usage:\n"
            "  app group [command]\n"
            "\n"
            "Available Commands:\n"
            "  inner       Inner command\n"
            "\n"
            "Global Flags:\n"
            "  -k, --key string   The key\n"
            "  -v, --verbose      More output\n"
            "\n"
            "Use \"app group [command] --help\" for more information about a command.\n");
}

// The 16 letters of `a-very-long-name` exceed the minimum of 11 and set the width for the whole
// list. The list is sorted, so the command added last comes first; `secret` is hidden and `empty`
// has nothing to run, so both are left out.
TEST(Help, RootListsOnlyAvailableCommandsAndPadsToTheLongestName) {
  testing::TestTree tree;
  tree.root->setRun([](Command&, const Command::Args&) {});
  tree.root->addCommand(tree.runnable("a-very-long-name", "Long"));
  EXPECT_EQ(usageText(*tree.root),
            "Usage:\n"
            "  app [flags]\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  a-very-long-name Long\n"
            "  alpha            First command\n"
            "  beta             Second command\n"
            "  group            A group\n"
            "\n"
            "Flags:\n"
            "  -k, --key string   The key\n"
            "  -v, --verbose      More output\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// `beta` has no flags of its own at this point; the marker comes from the persistent flags it
// inherits from the root.
TEST(Help, UseLineFlagsMarker) {
  testing::TestTree tree;
  Command& beta = tree.find("beta");
  EXPECT_EQ(useLine(beta), "app beta [flags]");
  beta.setDisableFlagsInUseLine(true);
  EXPECT_EQ(useLine(beta), "app beta");
  Command lone("lone [flags] ARG", "Lone");
  EXPECT_EQ(useLine(lone), "lone [flags] ARG");  // no visible flag at all
  lone.flags().addBool("x", 'x', "x");
  EXPECT_EQ(useLine(lone), "lone [flags] ARG");  // already says [flags]
}

TEST(Help, AliasesAreListed) {
  testing::TestTree tree;
  // Added by hand because nothing is executed here. The flag belongs to `beta` itself and so lands
  // under Flags, apart from the inherited ones.
  tree.find("beta").addHelpFlag();
  EXPECT_EQ(usageText(tree.find("beta")),
            "Usage:\n"
            "  app beta [flags]\n"
            "\n"
            "Aliases:\n"
            "  beta, b2\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for beta\n"
            "\n"
            "Global Flags:\n"
            "  -k, --key string   The key\n"
            "  -v, --verbose      More output\n");
}

}  // namespace
}  // namespace kestrovan::cli
