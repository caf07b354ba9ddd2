// The built binary run with command lines good and bad: exact stdout, stderr and exit status.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_run.h"

namespace {

using kestrovan::testing::runCli;

// Every usage and help text below ends in or contains these flag lines, in this form for
// subcommands. Strings at namespace scope in one source file are built in the order of their
// definitions, so this one has to stay above the texts that append it: placed after them, it would
// be read before it was constructed. It ends in a single newline, which the failure helpers count
// on when they add one more to get a blank line.
const std::string kGlobalFlags =
    "Global Flags:\n"
    "      --apiHost string   Kestrovan API host (default \"https://api.kestrovan.com/\")\n"
    "  -k, --apiKey string    Kestrovan API key\n";

// The root owns the two API flags, so its usage lists them under "Flags:" and has no "Global
// Flags:" part. Their lines are spelled out again here rather than taken from kGlobalFlags, so a
// changed description or default has to be edited in both places. The text stops right after the
// --apiKey line, where the help flag's line may or may not follow.
const std::string kRootUsageHead =
    "Usage:\n"
    "  kestrovan-cli [flags]\n"
    "  kestrovan-cli [command]\n"
    "\n"
    "Available Commands:\n"
    "  asset_upload kestrovan-cli asset_upload\n"
    "  completion   Generate the autocompletion script for the specified shell\n"
    "  help         Help about any command\n"
    "  version      kestrovan-cli version\n"
    "\n"
    "Flags:\n"
    "      --apiHost string   Kestrovan API host (default \"https://api.kestrovan.com/\")\n"
    "  -k, --apiKey string    Kestrovan API key\n";

// The leading newline closes the flag list with a blank line, whichever flag line came last, so
// the same tail fits the usage with the help flag and the one without it.
const std::string kRootUsageTail = "\nUse \"kestrovan-cli [command] --help\" for more information about a command.\n";

// The help line goes between head and tail because flags are listed by name: apiHost, apiKey,
// help. This is the text expected on standard error after a flag error at the root.
const std::string kRootUsage = kRootUsageHead + "  -h, --help             help for kestrovan-cli\n" + kRootUsageTail;

// The root's usage before the root has been given its help flag (the `help` command's unknown topic).
const std::string kRootUsageWithoutHelpFlag = kRootUsageHead + kRootUsageTail;

// Help is the description, a blank line and the usage. It is expected on standard output with exit
// status 0, also for an empty word, a lone dash and words after "--", while a flag error prints
// only the usage part, on standard error.
const std::string kRootHelp = "CLI for managing static assets in Kestrovan\n\n" + kRootUsage;

// Help of a command whose one flag of its own is --help. For "version" it gives "kestrovan-cli
// version", the usage line "  kestrovan-cli version [flags]", the line "  -h, --help   help for
// version" and then the global flags, with a blank line between the parts. A command with more
// flags needs a text of its own, since the descriptions line up after the longest flag, as in
// kAssetUploadHelp.
std::string leafHelp(const std::string& name) {
  return "kestrovan-cli " + name + "\n\nUsage:\n  kestrovan-cli " + name +
         " [flags]\n\nFlags:\n  -h, --help   help for " + name + "\n\n" + kGlobalFlags;
}

// The descriptions here come back in the completion cases of the table below, so a reworded flag
// needs both edits. "(default 1)" is added by the help only: completing "--c" answers with the
// description without it. "(0 means no limit)" is part of the --timeout description itself and
// does show up when "--t" is completed. The column of descriptions is set by "--timeout duration",
// the longest entry, so a longer flag would shift every line.
const std::string kAssetUploadHelp =
    "kestrovan-cli asset_upload\n"
    "\n"
    "Usage:\n"
    "  kestrovan-cli asset_upload [flags]\n"
    "\n"
    "Flags:\n"
    "      --concurrency int    how many uploads may be in flight at once (default 1)\n"
    "      --dry-run            list the font files that would be uploaded, and upload nothing\n"
    "  -h, --help               help for asset_upload\n"
    "      --no-progress        show no progress line on a terminal's standard error\n"
    "      --strict             fail when a directory is missing or no font file is found\n"
    "      --timeout duration   give up on an upload attempt that takes longer than this (0 means no limit)\n"
    "      --verbose            describe each attempt, answer and wait on standard error\n"
    "\n" +
    kGlobalFlags;

// The command only groups the four shells, so its usage line ends in "[command]" and a closing
// hint follows the global flags, as at the root. The same text is expected with exit status 0 when
// a word follows that names none of the shells ("completion extra").
const std::string kCompletionHelp =
    "Generate the autocompletion script for kestrovan-cli for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  kestrovan-cli completion [command]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for bash\n"
    "  fish        Generate the autocompletion script for fish\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for zsh\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n" +
    kGlobalFlags +
    "\n"
    "Use \"kestrovan-cli completion [command] --help\" for more information about a command.\n";

// Kept apart from kBashHelp because errors of this command print the usage alone: an extra word or
// a bad value for --no-descriptions is followed by this text, without the instructions for loading
// the script.
const std::string kBashUsage =
    "Usage:\n"
    "  kestrovan-cli completion bash\n"
    "\n"
    "Flags:\n"
    "  -h, --help              help for bash\n"
    "      --no-descriptions   disable completion descriptions\n"
    "\n" +
    kGlobalFlags;

// The instructions, then a blank line, then the usage. Both "completion bash --help" and "help
// completion bash" have to give this same text. The tabs before the two shell commands are part of
// the exact comparison.
const std::string kBashHelp =
    "Generate the autocompletion script for bash.\n"
    "\n"
    "To load completions into the current shell:\n"
    "\n"
    "\tsource <(kestrovan-cli completion bash)\n"
    "\n"
    "To load completions into every new shell, add that line to your ~/.bashrc, or, where the\n"
    "bash-completion package is installed, save the script once:\n"
    "\n"
    "\tkestrovan-cli completion bash > ~/.local/share/bash-completion/completions/kestrovan-cli\n"
    "\n"
    "You will need to start a new shell for this setup to take effect.\n"
    "\n" +
    kBashUsage;

// Expected only after an error, when the request comes without a word to complete. The request is
// absent from the root's command list, and "help __complete" treats it as an unknown topic, so no
// help text for it is expected anywhere here.
const std::string kCompleteRequestUsage =
    "Usage:\n"
    "  kestrovan-cli __complete [command-line]\n"
    "\n"
    "Aliases:\n"
    "  __complete, __completeNoDesc\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for __complete\n"
    "\n" +
    kGlobalFlags;

// The version number is written out, not read from the build, so each case that runs "version"
// successfully fails after a version change until this line is updated.
const std::string kVersionLine = "kestrovan-cli: 0.4.0\n";

// stderr of a failure whose usage text is printed after the error line.
std::string failureWithUsage(const std::string& error, const std::string& usage) {
  // The error appears twice, first after "Error: " and again in the last line. As the usage
  // already ends in a newline, the one added here leaves a blank line before "error executing root
  // command: ". The last line has no newline of its own, and the comparison is exact.
  return "Error: " + error + "\n" + usage + "\n" + "error executing root command: " + error;
}

// stderr of a failure of a command whose usage is silenced.
std::string failure(const std::string& error) {
  // For "unknown flag: --bogus" this gives "Error: unknown flag: --bogus" and, on the next line,
  // "error executing root command: unknown flag: --bogus", with nothing between them. The errors
  // of version and asset_upload take this form; those of the root and of completion bash take
  // failureWithUsage.
  return "Error: " + error + "\n" + "error executing root command: " + error;
}

// stderr of a word that names no command at the root; `quoted` is the word as %q prints it.
std::string unknownCommand(const std::string& quoted, const std::string& suggestions = "") {
  // The suggestions are part of the error itself, not an addition to the output, so they show up
  // both times the error is printed. `quoted` goes in as it is: the caller supplies the
  // surrounding quotes and the escapes.
  const std::string error = "unknown command " + quoted + " for \"kestrovan-cli\"" + suggestions;
  // With a suggestion the error ends in a newline, so a blank line comes before "Run
  // 'kestrovan-cli --help' for usage." and the whole output ends in a newline. Without one,
  // neither is there.
  return "Error: " + error + "\nRun 'kestrovan-cli --help' for usage.\nerror executing root command: " + error;
}

// Starts with two newlines, to leave a blank line after the sentence it is appended to, and ends
// with one, which unknownCommand's output depends on. It holds one name; a word close to several
// commands would need a longer list.
std::string suggest(const std::string& name) { return "\n\nDid you mean this?\n\t" + name + "\n"; }

// One command line and everything the run must show for it. The fields are filled by position in
// the table below, so `out` and `err`, both strings, are easily swapped: standard output comes
// first.
struct Case {
  // Becomes the last part of the test's name, through the function given at the end of the table.
  // GoogleTest accepts only letters, digits and underscores there, and no two cases may share a
  // label.
  std::string label;
  // The words after the program's name, passed without a shell's splitting or quoting. An empty
  // list and a list holding one empty word are different command lines, and both have a case.
  std::vector<std::string> args;
  std::string out;
  // The whole of standard error, not a part to look for: an empty string means that the run must
  // write nothing there. Some cases with exit status 0 do expect text here, such as an unknown
  // help topic or the directive line of a completion request.
  std::string err;
  int exitCode;
};

// Holds no state: each case starts a process of its own, so cases do not depend on one another or
// on their order.
class CliTest : public ::testing::TestWithParam<Case> {};

TEST_P(CliTest, PrintsExactTextsAndExitStatus) {
  const Case& c = GetParam();
  kestrovan::testing::ProcessOptions options;
  // A bound for a command line that wrongly waits for something. It is not a measure of speed, and
  // such a run is reported as timed out.
  options.timeout = std::chrono::seconds(20);
  const auto result = runCli(c.args, options);
  // Ends the case at once, because a run cut off has incomplete output and the comparisons after
  // it would only add noise. The checks below are EXPECTs, so that one failing run shows all its
  // differences together.
  ASSERT_FALSE(result.timedOut);
  // Zero means that no signal ended the process, so a crash is reported as one and not just as a
  // wrong exit status.
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exitCode, c.exitCode);
}

// Linux takes a single argument of less than 128 KiB (131,072 bytes), so 100,000 fits, while a
// much longer word would keep the program from starting. The error repeats the word, which puts
// more than 200,000 bytes on standard error, over three times what a pipe holds by default
// (65,536). The letter x needs no escape, so the word is expected back unchanged.
const std::string kLongWord(100000, 'x');

// Suggestions follow two rules seen here: few edits or a shared prefix. "versoin" is two replaced
// letters from "version" and gets it; "ve" is five letters short, but a prefix. Neither "hepl" nor
// "__complet" gets one, close as they are to existing commands. In completion answers the last
// line of standard output is the directive's number, and standard error names it: 4 for
// NoFileComp, 16 for FilterDirs, 1 for Error. The exit status is 0 even for Error. A new command
// or flag changes several of these answers, as well as the usage texts.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliTest,
    ::testing::Values(
        // Help and version.
        Case{"no_words", {}, kRootHelp, "", 0}, Case{"empty_word", {""}, kRootHelp, "", 0},
        Case{"help_flag", {"--help"}, kRootHelp, "", 0}, Case{"help_command", {"help"}, kRootHelp, "", 0},
        Case{"help_flag_before_name_takes_it", {"--help", "version"}, kRootHelp, "", 0},
        Case{"short_help_before_name_takes_it", {"-h", "version"}, kRootHelp, "", 0},
        Case{"lone_dash_is_positional", {"-"}, kRootHelp, "", 0},
        Case{"double_dash_ends_search", {"--", "version"}, kRootHelp, "", 0},
        Case{"version", {"version"}, kVersionLine, "", 0},
        Case{"version_help", {"version", "--help"}, leafHelp("version"), "", 0},
        Case{"version_short_help", {"version", "-h"}, leafHelp("version"), "", 0},
        Case{"help_version", {"help", "version"}, leafHelp("version"), "", 0},
        Case{"help_version_extra", {"help", "version", "extra"}, leafHelp("version"), "", 0},
        Case{"help_false", {"version", "--help=false"}, kVersionLine, "", 0},
        Case{"short_help_false", {"version", "-h=false"}, kVersionLine, "", 0},
        Case{"key_before_name", {"-k", "KEY", "version"}, kVersionLine, "", 0},
        Case{"key_attached", {"-kKEY", "version"}, kVersionLine, "", 0},
        Case{"key_after_name", {"version", "--apiKey=KEY", "--apiHost", "http://h/"}, kVersionLine, "", 0},
        Case{"asset_upload_help", {"asset_upload", "--help"}, kAssetUploadHelp, "", 0},
        Case{"help_asset_upload", {"help", "asset_upload"}, kAssetUploadHelp, "", 0},
        Case{"completion", {"completion"}, kCompletionHelp, "", 0},
        Case{"completion_extra", {"completion", "extra"}, kCompletionHelp, "", 0},
        Case{"completion_bash_help", {"completion", "bash", "--help"}, kBashHelp, "", 0},
        Case{"help_completion_bash", {"help", "completion", "bash"}, kBashHelp, "", 0},
        Case{"help_help",
             {"help", "help"},
             "Help provides help for any command in the application.\n"
             "Simply type kestrovan-cli help [path to command] for full details.\n\n"
             "Usage:\n  kestrovan-cli help [command] [flags]\n\nFlags:\n  -h, --help   help for help\n\n" +
                 kGlobalFlags,
             "",
             0},

        // Arguments the target does not accept.
        Case{
            "version_now", {"version", "now"}, "", failure("unknown command \"now\" for \"kestrovan-cli version\""), 1},
        Case{"asset_upload_no_dir", {"asset_upload"}, "", failure("requires at least 1 arg(s), only received 0"), 1},
        Case{"completion_bash_extra",
             {"completion", "bash", "extra"},
             "",
             failureWithUsage("unknown command \"extra\" for \"kestrovan-cli completion bash\"", kBashUsage),
             1},
        Case{"complete_request_without_words",
             {"__complete"},
             "",
             failureWithUsage("requires at least 1 arg(s), only received 0", kCompleteRequestUsage),
             1},

        // Words that name no command, with and without suggestions.
        Case{"typo", {"versoin"}, "", unknownCommand("\"versoin\"", suggest("version")), 1},
        Case{"case_differs", {"Version"}, "", unknownCommand("\"Version\"", suggest("version")), 1},
        Case{"help_never_suggested", {"hepl"}, "", unknownCommand("\"hepl\""), 1},
        Case{"prefix_c", {"c"}, "", unknownCommand("\"c\"", suggest("completion")), 1},
        Case{"prefix_ve", {"ve"}, "", unknownCommand("\"ve\"", suggest("version")), 1},
        Case{"unknown_after_flag_value",
             {"-k", "KEY", "versoin", "x"},
             "",
             unknownCommand("\"versoin\"", suggest("version")),
             1},
        Case{"hidden_request_not_suggested", {"__complet"}, "", unknownCommand("\"__complet\""), 1},
        Case{"invalid_utf8", {"\xff\xfe"}, "", unknownCommand("\"\\xff\\xfe\""), 1},
        // An invalid byte lower-cases to U+FFFD (three bytes), which puts "versio\xff" three edits from "version".
        Case{"invalid_utf8_no_suggestion", {"versio\xff"}, "", unknownCommand("\"versio\\xff\""), 1},
        Case{"controls_escaped", {"a\tb\n\x01\x7f\"\\"}, "", unknownCommand("\"a\\tb\\n\\x01\\x7f\\\"\\\\\""), 1},
        Case{"unprintable_runes_escaped",
             {"\xc2\xa0\xe2\x80\x8b\xf3\xa0\x80\x81"},
             "",
             unknownCommand("\"\\u00a0\\u200b\\U000e0001\""),
             1},
        Case{"printable_utf8_unchanged", {"\xc3\xa9t\xc3\xa9"}, "", unknownCommand("\"\xc3\xa9t\xc3\xa9\""), 1},
        Case{"long_word", {kLongWord}, "", unknownCommand("\"" + kLongWord + "\""), 1},

        // Flag errors.
        Case{"version_flag", {"--version"}, "", failureWithUsage("unknown flag: --version", kRootUsage), 1},
        Case{"short_v", {"-v"}, "", failureWithUsage("unknown shorthand flag: 'v' in -v", kRootUsage), 1},
        Case{"short_x", {"-x"}, "", failureWithUsage("unknown shorthand flag: 'x' in -x", kRootUsage), 1},
        Case{"unknown_in_cluster", {"-hx"}, "", failureWithUsage("unknown shorthand flag: 'x' in -x", kRootUsage), 1},
        Case{"short_help_empty_value", {"version", "-h="}, "", failure("unknown shorthand flag: '=' in -="), 1},
        // A byte of a shorthand cluster is shown as the character of that code point.
        Case{"short_high_byte",
             {"-\xff"},
             "",
             failureWithUsage("unknown shorthand flag: '\xc3\xbf' in -\xff", kRootUsage),
             1},
        Case{"short_control_byte",
             {"-\x01"},
             "",
             failureWithUsage("unknown shorthand flag: '\\x01' in -\x01", kRootUsage),
             1},
        Case{"version_bogus", {"version", "--bogus"}, "", failure("unknown flag: --bogus"), 1},
        Case{"bogus_with_value", {"version", "--bogus=1"}, "", failure("unknown flag: --bogus"), 1},
        Case{"error_after_help", {"version", "--help", "--bogus"}, "", failure("unknown flag: --bogus"), 1},
        Case{"three_dashes", {"---x"}, "", failureWithUsage("bad flag syntax: ---x", kRootUsage), 1},
        Case{"dashes_equals", {"--="}, "", failureWithUsage("bad flag syntax: --=", kRootUsage), 1},
        Case{"key_missing_value", {"-k"}, "", failureWithUsage("flag needs an argument: 'k' in -k", kRootUsage), 1},
        Case{"long_key_missing_value", {"version", "--apiKey"}, "", failure("flag needs an argument: --apiKey"), 1},
        Case{"bad_bool",
             {"version", "--help=maybe"},
             "",
             failure("invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": "
                     "invalid syntax"),
             1},
        Case{"bad_bool_root",
             {"--help=\xff"},
             "",
             failureWithUsage("invalid argument \"\\xff\" for \"-h, --help\" flag: strconv.ParseBool: parsing "
                              "\"\\xff\": invalid syntax",
                              kRootUsage),
             1},
        // asset_upload's own flags: its usage stays silenced after their errors too.
        Case{"timeout_no_unit",
             {"asset_upload", "fonts", "--timeout", "30"},
             "",
             failure("invalid argument \"30\" for \"--timeout\" flag: time: missing unit in duration \"30\""),
             1},
        Case{"timeout_malformed",
             {"asset_upload", "--timeout=soon", "fonts"},
             "",
             failure("invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration \"soon\""),
             1},
        Case{"timeout_negative",
             {"asset_upload", "fonts", "--timeout=-1m"},
             "",
             failure("invalid argument \"-1m\" for \"--timeout\" flag: negative durations are not allowed"),
             1},
        Case{"timeout_missing_value",
             {"asset_upload", "fonts", "--timeout"},
             "",
             failure("flag needs an argument: --timeout"),
             1},
        Case{"concurrency_zero",
             {"asset_upload", "fonts", "--concurrency", "0"},
             "",
             failure("invalid argument \"0\" for \"--concurrency\" flag: must be from 1 to 64"),
             1},
        Case{"concurrency_above_limit",
             {"asset_upload", "--concurrency=65", "fonts"},
             "",
             failure("invalid argument \"65\" for \"--concurrency\" flag: must be from 1 to 64"),
             1},
        Case{"concurrency_no_number",
             {"asset_upload", "fonts", "--concurrency", "8x"},
             "",
             failure("invalid argument \"8x\" for \"--concurrency\" flag: strconv.ParseInt: parsing \"8x\": "
                     "invalid syntax"),
             1},
        Case{"concurrency_missing_value",
             {"asset_upload", "fonts", "--concurrency"},
             "",
             failure("flag needs an argument: --concurrency"),
             1},
        Case{"dry_run_bad_bool",
             {"asset_upload", "fonts", "--dry-run=yes"},
             "",
             failure("invalid argument \"yes\" for \"--dry-run\" flag: strconv.ParseBool: parsing \"yes\": invalid "
                     "syntax"),
             1},
        Case{"flags_are_local", {"version", "--dry-run"}, "", failure("unknown flag: --dry-run"), 1},
        Case{"bad_bool_no_shorthand",
             {"completion", "bash", "--no-descriptions=yes"},
             "",
             failureWithUsage("invalid argument \"yes\" for \"--no-descriptions\" flag: strconv.ParseBool: parsing "
                              "\"yes\": invalid syntax",
                              kBashUsage),
             1},

        // The help command.
        Case{"help_unknown_topic", {"help", "foo"}, "", "Unknown help topic [`foo`]\n" + kRootUsageWithoutHelpFlag, 0},
        Case{"help_topic_list_quoting",
             {"help", "foo", "a`b", "\x01"},
             "",
             "Unknown help topic [`foo` \"a`b\" \"\\x01\"]\n" + kRootUsageWithoutHelpFlag,
             0},
        Case{"help_request_command_unknown",
             {"help", "__complete"},
             "",
             "Unknown help topic [`__complete`]\n" + kRootUsageWithoutHelpFlag,
             0},

        // The completion request.
        Case{"complete_subcommands",
             {"__complete", "ver"},
             "version\tkestrovan-cli version\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_no_descriptions",
             {"__completeNoDesc", ""},
             "asset_upload\ncompletion\nhelp\nversion\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_flags",
             {"__complete", "-k", "K", "version", "--api"},
             "--apiHost\tKestrovan API host\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_flag_value",
             {"__complete", "version", "--apiHost", ""},
             ":4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_asset_upload_flags",
             {"__complete", "asset_upload", "--t"},
             "--timeout\tgive up on an upload attempt that takes longer than this (0 means no limit)\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_dry_run",
             {"__complete", "asset_upload", "fonts", "--d"},
             "--dry-run\tlist the font files that would be uploaded, and upload nothing\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_strict",
             {"__complete", "asset_upload", "fonts", "--s"},
             "--strict\tfail when a directory is missing or no font file is found\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_no_progress",
             {"__complete", "asset_upload", "--n"},
             "--no-progress\tshow no progress line on a terminal's standard error\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_concurrency",
             {"__complete", "asset_upload", "--c"},
             "--concurrency\thow many uploads may be in flight at once\n:4\n",
             "Completion ended with directive: NoFileComp\n",
             0},
        Case{"complete_directories",
             {"__complete", "asset_upload", ""},
             ":16\n",
             "Completion ended with directive: FilterDirs\n",
             0},
        Case{"complete_unknown_command",
             {"__complete", "nope", ""},
             ":1\n",
             "Completion ended with directive: Error\n",
             0}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.label; });

// The scripts are checked by their opening and by the request they send back to the program, not
// word for word, so their bodies can change without an edit here.
TEST(CliScripts, EveryShellCommandWritesItsScript) {
  // For zsh the "#compdef" line has to come first: zsh's completion system reads the first line of
  // a file to learn which command it completes, so a comment above it would keep the script from
  // being picked up.
  const std::vector<std::pair<std::string, std::string>> shells = {
      {"bash", "# bash completion for kestrovan-cli"},
      {"zsh", "#compdef kestrovan-cli\n# zsh completion for kestrovan-cli"},
      {"fish", "# fish completion for kestrovan-cli"},
      {"powershell", "# powershell completion for kestrovan-cli"},
  };
  for (const auto& [shell, opening] : shells) {
    // The checks run on the same lines for every shell, so without this a failure would not say
    // which script was wrong.
    SCOPED_TRACE(shell);
    const auto withDescriptions = runCli({"completion", shell});
    EXPECT_EQ(withDescriptions.exitCode, 0);
    EXPECT_EQ(withDescriptions.err, "");
    EXPECT_TRUE(withDescriptions.out.starts_with(opening));
    // The spaces are part of the search: "__completeNoDesc" begins with "__complete" too, and
    // without the trailing space a script that sends the wrong request would pass.
    EXPECT_NE(withDescriptions.out.find(" __complete "), std::string::npos);
    // Searched without spaces, so that the other request's name may not occur anywhere in the
    // script, whatever stands around it.
    EXPECT_EQ(withDescriptions.out.find("__completeNoDesc"), std::string::npos);

    // The flag changes which request the script sends, so descriptions are left out by the
    // program's answer: "__completeNoDesc" lists bare names, where "__complete" adds a tab and a
    // description to each.
    const auto withoutDescriptions = runCli({"completion", shell, "--no-descriptions"});
    EXPECT_EQ(withoutDescriptions.exitCode, 0);
    EXPECT_NE(withoutDescriptions.out.find(" __completeNoDesc "), std::string::npos);
  }
}

}  // namespace
