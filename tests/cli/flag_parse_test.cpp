/*
 * Pins how parseFlags splits words into flag values and positional arguments, and the exact text
 * of its errors. The main table runs against one fixed set of string and boolean flags. Separate
 * tests cover duration and integer flags, whose values have formats and limits of their own. Flags
 * are reached through the handles that the add functions return, so a test can read both the value
 * and whether the line set it.
 */
#include "cli/flag_parse.h"

#include <gtest/gtest.h>

namespace kestrovan::cli {
namespace {

struct ParseCase {
  std::vector<std::string> words;
  std::string error = "";                    // empty: parsing succeeds
  std::vector<std::string> positional = {};  // on success
  std::string key = "<unset>";               // value of --key when it was set
  bool help = false;
  bool verbose = false;
};

class FlagParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FlagParseTest, SetsFlagsAndKeepsPositionalArguments) {
  const ParseCase& c = GetParam();
  FlagSet flags;
  const auto key = flags.addString("key", 'k', "default", "the key");
  // This flag has no shorthand, so the error for its missing value can only name the long form.
  flags.addString("host", '\0', "", "the host");
  const auto help = flags.addBool("help", 'h', "help");
  const auto verbose = flags.addBool("verbose", 'v', "more output");

  const auto parsed = parseFlags(flags, c.words);
  // An error row compares the text alone. Flags read before the bad word may already be set, as in
  // `--help --bogus`, so their state is not checked.
  if (!c.error.empty()) {
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().text(), c.error);
    return;
  }
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  EXPECT_EQ(*parsed, c.positional);
  // Asking changed() first tells `--key=`, which sets an empty value, from a line without the
  // flag, where value() would give "default".
  EXPECT_EQ(key->changed() ? key->value() : "<unset>", c.key);
  EXPECT_EQ(help->boolValue(), c.help);
  EXPECT_EQ(verbose->boolValue(), c.verbose);
}

// Shorthands are read from left to right within a word. In `-vkV`, v is a boolean and k takes the
// rest, "V"; in `-vk V`, nothing is left, so k takes the next word. An error quotes only the part
// not yet read: `-vzk` fails at z and reports `-zk`. In `-h=` nothing follows the equals sign, so
// it is looked up as a shorthand itself. When a flag is repeated, the last value wins, in either
// spelling.
INSTANTIATE_TEST_SUITE_P(
    Words, FlagParseTest,
    ::testing::Values(
        ParseCase{{}, "", {}}, ParseCase{{"-k", "V"}, "", {}, "V"}, ParseCase{{"-kV"}, "", {}, "V"},
        ParseCase{{"-k=V"}, "", {}, "V"},
        ParseCase{{"-k="}, "", {}, "="},  // "=" right after the shorthand with nothing after is the value itself
        ParseCase{{"--key", "V"}, "", {}, "V"}, ParseCase{{"--key=V"}, "", {}, "V"},
        ParseCase{{"--key=a=b"}, "", {}, "a=b"}, ParseCase{{"--key="}, "", {}, ""},
        ParseCase{{"--key", ""}, "", {}, ""}, ParseCase{{"-k", "A", "--key=B"}, "", {}, "B"},
        ParseCase{{"--key=B", "-kA"}, "", {}, "A"}, ParseCase{{"-k", "--help"}, "", {}, "--help"},
        ParseCase{{"a", "-k", "V", "b"}, "", {"a", "b"}, "V"},
        ParseCase{{"a", "--", "-k", "x", "--"}, "", {"a", "-k", "x", "--"}},
        ParseCase{{"-", "", "x"}, "", {"-", "", "x"}}, ParseCase{{"-hv"}, "", {}, "<unset>", true, true},
        ParseCase{{"-vkV"}, "", {}, "V", false, true}, ParseCase{{"-vk", "V"}, "", {}, "V", false, true},
        ParseCase{{"--help", "x"}, "", {"x"}, "<unset>", true},
        ParseCase{{"--help", "--help=false"}, "", {}, "<unset>", false},
        ParseCase{{"-h=0", "-v=T"}, "", {}, "<unset>", false, true},
        ParseCase{{"--verbose=1", "--help=t"}, "", {}, "<unset>", true, true},
        ParseCase{{"--verbose=TRUE", "--help=True"}, "", {}, "<unset>", true, true},
        ParseCase{{"--verbose=true", "--verbose=F"}, "", {}, "<unset>", false, false},
        ParseCase{{"--verbose=FALSE", "--help=False", "-h=f", "-h=false"}, "", {}},
        ParseCase{{"--bogus"}, "unknown flag: --bogus"}, ParseCase{{"--bogus=1"}, "unknown flag: --bogus"},
        ParseCase{{"-z"}, "unknown shorthand flag: 'z' in -z"},
        ParseCase{{"-vzk"}, "unknown shorthand flag: 'z' in -zk"},
        ParseCase{{"-h="}, "unknown shorthand flag: '=' in -="}, ParseCase{{"--key"}, "flag needs an argument: --key"},
        ParseCase{{"x", "--host"}, "flag needs an argument: --host"},
        ParseCase{{"-k"}, "flag needs an argument: 'k' in -k"}, ParseCase{{"-vk"}, "flag needs an argument: 'k' in -k"},
        ParseCase{{"---x"}, "bad flag syntax: ---x"}, ParseCase{{"--="}, "bad flag syntax: --="},
        ParseCase{{"--=x"}, "bad flag syntax: --=x"},
        ParseCase{{"--help=maybe"},
                  "invalid argument \"maybe\" for \"-h, --help\" flag: strconv.ParseBool: parsing \"maybe\": invalid "
                  "syntax"},
        ParseCase{{"-v="}, "unknown shorthand flag: '=' in -="},
        ParseCase{{"--verbose="},
                  "invalid argument \"\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"\": invalid syntax"},
        ParseCase{{"--verbose=yes"},
                  "invalid argument \"yes\" for \"-v, --verbose\" flag: strconv.ParseBool: parsing \"yes\": invalid "
                  "syntax"},
        // The first error ends parsing, even after help was asked for.
        ParseCase{{"--help", "--bogus"}, "unknown flag: --bogus"}));

// The message for `--help` names the flag as "-h, --help"; without a shorthand, the leading part
// and its comma must disappear.
TEST(FlagParse, FlagWithoutShorthandIsNamedByItsLongFormInErrors) {
  FlagSet flags;
  flags.addBool("no-descriptions", '\0', "disable completion descriptions");
  const auto parsed = parseFlags(flags, {"--no-descriptions=2"});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text(),
            "invalid argument \"2\" for \"--no-descriptions\" flag: strconv.ParseBool: parsing \"2\": invalid syntax");
}

// A default is readable through value() without counting as a change, which lets callers tell it
// from the same text given on the line.
TEST(FlagParse, UnsetFlagKeepsItsDefault) {
  FlagSet flags;
  const auto key = flags.addString("key", 'k', "default", "the key");
  ASSERT_TRUE(parseFlags(flags, {"x"}).ok());
  EXPECT_FALSE(key->changed());
  EXPECT_EQ(key->value(), "default");
}

// One field serves both outcomes: it is compared with the flag's value when parsing succeeds and
// with the error text when it fails.
struct ValueCase {
  std::string word;
  std::string valueOrError;
};

// Values come back as written. A bare 0 needs no unit but a bare 5 does, days are not a unit, and
// `-1s` gets a message of its own because it is well formed but negative.
TEST(FlagParse, DurationFlagTakesGoDurationsOfZeroOrMore) {
  const std::vector<ValueCase> cases = {
      {"--wait=1h30m", "1h30m"},
      {"--wait=0", "0"},
      {"-w300ms", "300ms"},
      {"--wait=5", R"(invalid argument "5" for "-w, --wait" flag: time: missing unit in duration "5")"},
      {"--wait=", R"(invalid argument "" for "-w, --wait" flag: time: invalid duration "")"},
      {"--wait=-1s", R"(invalid argument "-1s" for "-w, --wait" flag: negative durations are not allowed)"},
      {"--wait=2d", R"(invalid argument "2d" for "-w, --wait" flag: time: unknown unit "d" in duration "2d")"},
  };
  // A new FlagSet per row keeps changed() from carrying over from the row before.
  for (const ValueCase& c : cases) {
    FlagSet flags;
    const auto wait = flags.addDuration("wait", 'w', std::chrono::seconds(0), "how long");
    const auto parsed = parseFlags(flags, {c.word});
    EXPECT_EQ(parsed.ok() ? wait->value() : parsed.error().text(), c.valueOrError) << c.word;
    // A refused value must leave the flag unset, not half changed.
    EXPECT_EQ(wait->changed(), parsed.ok()) << c.word;
  }
}

// The int parser itself: Go's texts for what is no number, the bounds for what lies outside them.
TEST(FlagParse, IntFlagTakesWholeNumbersWithinItsRange) {
  // The value is normalised: `+8` and `08` both read back as "8", so a leading zero does not mean
  // octal. A number outside the flag's range, such as 65, names the bounds; one too large to be
  // parsed at all gets the parser's range error instead. Spaces, double signs and fractions are
  // syntax errors.
  const std::vector<ValueCase> cases = {
      {"--jobs=1", "1"},
      {"--jobs=64", "64"},
      {"--jobs=+8", "8"},
      {"--jobs=08", "8"},
      {"--jobs=0", R"(invalid argument "0" for "--jobs" flag: must be from 1 to 64)"},
      {"--jobs=65", R"(invalid argument "65" for "--jobs" flag: must be from 1 to 64)"},
      {"--jobs=-1", R"(invalid argument "-1" for "--jobs" flag: must be from 1 to 64)"},
      {"--jobs=", R"(invalid argument "" for "--jobs" flag: strconv.ParseInt: parsing "": invalid syntax)"},
      {"--jobs=8x", R"(invalid argument "8x" for "--jobs" flag: strconv.ParseInt: parsing "8x": invalid syntax)"},
      {"--jobs= 8", R"(invalid argument " 8" for "--jobs" flag: strconv.ParseInt: parsing " 8": invalid syntax)"},
      {"--jobs=+-8", R"(invalid argument "+-8" for "--jobs" flag: strconv.ParseInt: parsing "+-8": invalid syntax)"},
      {"--jobs=1.5", R"(invalid argument "1.5" for "--jobs" flag: strconv.ParseInt: parsing "1.5": invalid syntax)"},
      {"--jobs=99999999999999999999",
       R"(invalid argument "99999999999999999999" for "--jobs" flag: strconv.ParseInt: parsing )"
       R"("99999999999999999999": value out of range)"},
  };
  for (const ValueCase& c : cases) {
    FlagSet flags;
    // Both bounds are inclusive: 1 and 64 pass, 0 and 65 fail.
    const auto jobs = flags.addInt("jobs", '\0', 1, {.min = 1, .max = 64}, "how many");
    const auto parsed = parseFlags(flags, {c.word});
    EXPECT_EQ(parsed.ok() ? jobs->value() : parsed.error().text(), c.valueOrError) << c.word;
    // This covers both kinds of refusal, bad syntax and out of range: neither marks the flag as
    // changed.
    EXPECT_EQ(jobs->changed(), parsed.ok()) << c.word;
  }
}

// A missing value differs from an empty one: `--wait=` reaches the duration parser and fails
// there, while `--wait` as the last word fails before there is anything to parse.
TEST(FlagParse, DurationFlagNeedsAValue) {
  FlagSet flags;
  flags.addDuration("wait", '\0', std::chrono::seconds(0), "how long");
  const auto parsed = parseFlags(flags, {"x", "--wait"});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().text(), "flag needs an argument: --wait");
}

}  // namespace
}  // namespace kestrovan::cli
