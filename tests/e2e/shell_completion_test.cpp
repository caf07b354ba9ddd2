// The generated completion scripts loaded into real bash, zsh and fish, asked for candidates the
// way each shell asks when the user presses Tab.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "temp_dir.h"

namespace {

using kestrovan::testing::ProcessOptions;
using kestrovan::testing::runProcess;
using kestrovan::testing::TempDir;
using Lines = std::set<std::string>;

// Compares the candidates a shell offers for a typed command line with an expected set, one
// parameterized case per line. The fixture first builds a scratch directory and the environment
// for the child process, and each test then starts its shell with those options. Bash and zsh are
// driven through a helper zsh script and their candidates are read back from the file named by
// MATCHES, whereas fish prints its candidates on standard output. Both ways end in a set of
// non-empty lines, so neither order nor repetition affects the comparison.
const std::string kShellsDir = KESTROVAN_SHELLS_DIR;

// Text that is empty or holds only newlines gives an empty set, which is how a case expects no
// candidates at all. Spaces are kept, so column padding counts in the comparison.
Lines nonEmptyLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.insert(line);
  }
  return lines;
}

// A file that cannot be opened reads as an empty string, the same as a file with nothing in it.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ShellCase {
  std::string line;   // what the user typed before pressing Tab
  bool descriptions;  // false: the script was generated with --no-descriptions
  Lines expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ShellCase. It tells apart cases that share a line and differ only in descriptions.
void PrintTo(const ShellCase& c, std::ostream* out) {
  *out << '"' << c.line << '"' << (c.descriptions ? "" : " without descriptions");
}

// A working directory with two directories and a file, a private HOME, and kestrovan-cli on PATH.
class ShellFixture : public ::testing::TestWithParam<ShellCase> {
 protected:
  // GetParam() is already valid here, because GoogleTest sets the parameter before it constructs
  // the fixture. Each case gets a fixture of its own, so changes to options_ don't carry over.
  ShellFixture() {
    dir_.mkdir("work/fonts");
    dir_.mkdir("work/more");
    dir_.write("work/file.txt", "not a directory");
    dir_.mkdir("home");
    // Relative path completion starts here: `asset_upload ` must offer fonts and more but not
    // file.txt, and home and matches stay outside the listing.
    options_.cwd = dir_.at("work");
    options_.timeout = std::chrono::seconds(40);
    const std::string binDir = std::filesystem::path(kestrovan::testing::cliPath()).parent_path().string();
    const char* path = std::getenv("PATH");
    // The build's directory comes first, so the bare command name typed in a case finds this
    // binary before an installed one.
    options_.setEnv["PATH"] = binDir + ":" + (path ? path : "/usr/bin:/bin");
    options_.setEnv["HOME"] = dir_.at("home");
    options_.setEnv["MATCHES"] = dir_.at("matches");
    if (!GetParam().descriptions) options_.setEnv["COMPLETION_FLAGS"] = "--no-descriptions";
    // This drops a value inherited from the caller. When descriptions are off the name is in
    // setEnv as well, and those cases need the set value to win.
    options_.unsetEnv.push_back("COMPLETION_FLAGS");
    options_.unsetEnv.push_back("COMPLETION_SCRIPT");
    dir_.write("matches", "");
  }

  // Types the line into `shellCommand` on a pseudo-terminal and presses Tab.
  Lines completeOnTerminal(const std::string& shellCommand, const std::string& setupFile) {
    // zsh runs the helper script whichever shell is under test, so the bash cases need zsh
    // installed too.
    const auto result = runProcess({"zsh", "-f", kShellsDir + "/complete_in_shell.zsh", shellCommand,
                                    kShellsDir + "/" + setupFile, GetParam().line},
                                   options_);
    // ASSERT_ macros need a void function, so after a failure here the matches file is still read
    // and compared.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nonEmptyLines(readFile(dir_.at("matches")));
  }

  TempDir dir_;
  ProcessOptions options_;
};

class BashCompletion : public ShellFixture {};

TEST_P(BashCompletion, OffersCandidates) {
  EXPECT_EQ(completeOnTerminal("bash --norc --noprofile -i", "bash_setup.sh"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BashCompletion,
    ::testing::Values(ShellCase{"kestrovan-cli ver", true, {"version"}},
                      ShellCase{"kestrovan-cli ",
                                true,
                                {"asset_upload  (kestrovan-cli asset_upload)",
                                 "completion    (Generate the autocompletion script for the specified shell)",
                                 "help          (Help about any command)", "version       (kestrovan-cli version)"}},
                      ShellCase{"kestrovan-cli ", false, {"asset_upload", "completion", "help", "version"}},
                      ShellCase{"kestrovan-cli completion ",
                                true,
                                {"bash        (Generate the autocompletion script for bash)",
                                 "fish        (Generate the autocompletion script for fish)",
                                 "powershell  (Generate the autocompletion script for powershell)",
                                 "zsh         (Generate the autocompletion script for zsh)"}},
                      ShellCase{"kestrovan-cli help v", true, {"version"}},
                      ShellCase{"kestrovan-cli asset_upload ", true, {"fonts", "more"}},
                      ShellCase{"kestrovan-cli -k KEY asset_upload fonts m", true, {"more"}},
                      ShellCase{"kestrovan-cli -k x version --",
                                true,
                                {"--apiHost  (Kestrovan API host)", "--help     (help for version)"}},
                      ShellCase{"kestrovan-cli --apiHost=http://h:1/ version --he", true, {"--help"}},
                      ShellCase{"kestrovan-cli version --apiHost ", true, {}},
                      ShellCase{"kestrovan-cli version ", true, {}}, ShellCase{"kestrovan-cli nope ", true, {}}));

class ZshCompletion : public ShellFixture {};

TEST_P(ZshCompletion, OffersCandidates) {
  EXPECT_EQ(completeOnTerminal("zsh -f -i", "zsh_setup.zsh"), GetParam().expected);
}

// The prefixes keep the inserted word and the listed text apart in one set. Unlike bash, a single
// match keeps its description, and directories have no display line.
INSTANTIATE_TEST_SUITE_P(
    Lines, ZshCompletion,
    ::testing::Values(
        ShellCase{"kestrovan-cli ver", true, {"match:version", "display:version  -- kestrovan-cli version"}},
        ShellCase{
            "kestrovan-cli ",
            true,
            {"match:asset_upload", "match:completion", "match:help", "match:version",
             "display:asset_upload  -- kestrovan-cli asset_upload",
             "display:completion    -- Generate the autocompletion script for the specified shell",
             "display:help          -- Help about any command", "display:version       -- kestrovan-cli version"}},
        ShellCase{"kestrovan-cli ",
                  false,
                  {"match:asset_upload", "match:completion", "match:help", "match:version", "display:asset_upload",
                   "display:completion", "display:help", "display:version"}},
        ShellCase{"kestrovan-cli asset_upload ", true, {"match:fonts", "match:more"}},
        ShellCase{"kestrovan-cli -k x version --",
                  true,
                  {"match:--apiHost", "match:--help", "display:--apiHost  -- Kestrovan API host",
                   "display:--help     -- help for version"}},
        ShellCase{"kestrovan-cli version --apiHost ", true, {}}, ShellCase{"kestrovan-cli nope ", true, {}}));

// Saved as _kestrovan-cli in a directory of $fpath, the script is autoloaded by the completion system.
class ZshAutoloadedCompletion : public ShellFixture {};

TEST_P(ZshAutoloadedCompletion, OffersCandidates) {
  // This must be set before the call below, which hands options_ to the child process.
  options_.setEnv["ZSH_LOAD"] = "fpath";
  EXPECT_EQ(completeOnTerminal("zsh -f -i", "zsh_setup.zsh"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ZshAutoloadedCompletion,
                         ::testing::Values(ShellCase{"kestrovan-cli ver",
                                                     true,
                                                     {"match:version", "display:version  -- kestrovan-cli version"}},
                                           ShellCase{
                                               "kestrovan-cli asset_upload ", true, {"match:fonts", "match:more"}}));

class FishCompletion : public ShellFixture {};

TEST_P(FishCompletion, OffersCandidates) {
  // Fish expands an unset variable to no argument at all, so the unquoted flag vanishes when
  // descriptions are on. The typed line sits in single quotes, so a case must not contain one.
  const std::string script =
      "kestrovan-cli completion fish $COMPLETION_FLAGS | source; complete -C '" + GetParam().line + "'";
  const auto result = runProcess({"fish", "--no-config", "-c", script}, options_);
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(nonEmptyLines(result.out), GetParam().expected);
}

// Fish separates the description with a tab, without padding, and lists directories with a
// trailing slash.
INSTANTIATE_TEST_SUITE_P(
    Lines, FishCompletion,
    ::testing::Values(
        ShellCase{"kestrovan-cli ver", true, {"version\tkestrovan-cli version"}},
        ShellCase{"kestrovan-cli ",
                  true,
                  {"asset_upload\tkestrovan-cli asset_upload",
                   "completion\tGenerate the autocompletion script for the specified shell",
                   "help\tHelp about any command", "version\tkestrovan-cli version"}},
        ShellCase{"kestrovan-cli ", false, {"asset_upload", "completion", "help", "version"}},
        ShellCase{"kestrovan-cli asset_upload ", true, {"fonts/\tDirectory", "more/\tDirectory"}},
        ShellCase{"kestrovan-cli -k x version --", true, {"--apiHost\tKestrovan API host", "--help\thelp for version"}},
        ShellCase{"kestrovan-cli version --apiHost ", true, {}}, ShellCase{"kestrovan-cli version ", true, {}},
        ShellCase{"kestrovan-cli nope ", true, {}}));

}  // namespace
