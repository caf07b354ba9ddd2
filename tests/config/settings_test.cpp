/*
 * Checks how a setting is resolved: a flag given on the command line wins, then a non-empty
 * environment variable, then the flag's default. Environment guards set the variables, a Fixture
 * binds flags to keys and parses the words, and the getters are read while the guards are still
 * alive, since the environment is consulted at the read. Typed settings share one table-driven
 * helper that also compares error texts. The environment belongs to the whole process, so these
 * tests must not run in parallel threads.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cli/flag_parse.h"
#include "cli/flag_set.h"
#include "text/ascii.h"

namespace kestrovan::config {
namespace {

// Sets an environment variable for one test and restores the previous state afterwards.
class ScopedEnv {
 public:
  // A null value unsets the variable, which is a different case from setting it to an empty
  // string.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // Copied into a string before the change, because setenv and unsetenv may invalidate the
    // pointer getenv returned. old_ stays empty if the variable was unset, and the destructor then
    // unsets it again.
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The program's two settings bound the way the root command binds them.
struct Fixture {
  cli::FlagSet flags;
  Settings settings;
  Fixture() {
    EXPECT_TRUE(settings.bindFlag("api-key", flags.addString("apiKey", 'k', "", "Kestrovan API key")).ok());
    // Bound in mixed case while the tests read "api-host", so binding has to fold case as well as
    // reading.
    EXPECT_TRUE(settings.bindFlag("API-Host", flags.addString("apiHost", '\0', "https://default/", "host")).ok());
    settings.setEnvPrefix("kestrovan");
    // With the prefix and upper-casing this turns "api-key" into KESTROVAN_API_KEY; without it the
    // name would keep its hyphen.
    settings.setEnvKeyReplacer("-", "_");
    settings.automaticEnv();
  }
  // A failed ASSERT leaves only this function, so the calling test still runs on after it.
  void parse(const std::vector<std::string>& words) { ASSERT_TRUE(cli::parseFlags(flags, words).ok()); }
};

struct LookupCase {
  std::vector<std::string> words;
  const char* keyVar;       // KESTROVAN_API_KEY, nullptr for unset
  const char* lowerKeyVar;  // kestrovan_api_key
  const char* hostVar;      // KESTROVAN_API_HOST
  std::string key;
  std::string host;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, FlagThenNonEmptyVariableThenDefault) {
  const LookupCase& c = GetParam();
  const ScopedEnv key("KESTROVAN_API_KEY", c.keyVar);
  const ScopedEnv lowerKey("kestrovan_api_key", c.lowerKeyVar);
  const ScopedEnv host("KESTROVAN_API_HOST", c.hostVar);
  Fixture f;
  f.parse(c.words);
  EXPECT_EQ(f.settings.getString("api-key"), c.key);
  EXPECT_EQ(f.settings.getString("api-host"), c.host);
  EXPECT_EQ(f.settings.getString("API-KEY"), c.key);  // keys are case-insensitive
}

// An empty flag value counts as set: --apiKey= beats env-key and yields "", while an empty
// variable is skipped and gives the default. The lower-case variable is not read. When one flag
// appears twice, in long or short form, the last one wins.
INSTANTIATE_TEST_SUITE_P(
    Sources, LookupTest,
    ::testing::Values(
        LookupCase{{}, nullptr, nullptr, nullptr, "", "https://default/"},
        LookupCase{{}, "env-key", nullptr, "http://env/", "env-key", "http://env/"},
        LookupCase{{"--apiKey", "flag-key"}, "env-key", nullptr, nullptr, "flag-key", "https://default/"},
        LookupCase{{"--apiKey="}, "env-key", nullptr, nullptr, "", "https://default/"},
        LookupCase{{"--apiHost="}, nullptr, nullptr, "http://env/", "", ""},
        LookupCase{{}, "", nullptr, "", "", "https://default/"},
        LookupCase{{}, nullptr, "lower-key", nullptr, "", "https://default/"},
        LookupCase{{"-k", "V"}, nullptr, nullptr, nullptr, "V", "https://default/"},
        LookupCase{{"-kV"}, nullptr, nullptr, nullptr, "V", "https://default/"},
        LookupCase{{"-k=V"}, nullptr, nullptr, nullptr, "V", "https://default/"},
        LookupCase{{"--apiKey=V"}, nullptr, nullptr, nullptr, "V", "https://default/"},
        LookupCase{{"-k", "first", "--apiKey=second"}, "env", nullptr, nullptr, "second", "https://default/"},
        LookupCase{{"--apiKey=first", "-ksecond"}, nullptr, nullptr, nullptr, "second", "https://default/"}));

TEST(Settings, EnvironmentIsReadAtEveryRead) {
  Fixture f;
  {
    const ScopedEnv key("KESTROVAN_API_KEY", "one");
    EXPECT_EQ(f.settings.getString("api-key"), "one");
  }
  // The inner guard has restored the earlier state, so this holds only if KESTROVAN_API_KEY was
  // unset or empty before the test began.
  EXPECT_EQ(f.settings.getString("api-key"), "");
  const ScopedEnv key("KESTROVAN_API_KEY", "two");
  EXPECT_EQ(f.settings.getString("api-key"), "two");
}

TEST(Settings, EnvironmentIsIgnoredUntilSwitchedOn) {
  const ScopedEnv key("KESTROVAN_API_KEY", "env-key");
  cli::FlagSet flags;
  Settings settings;
  ASSERT_TRUE(settings.bindFlag("api-key", flags.addString("apiKey", 'k', "dflt", "")).ok());
  EXPECT_EQ(settings.getString("api-key"), "dflt");
  settings.setEnvPrefix("kestrovan");
  settings.setEnvKeyReplacer("-", "_");
  // Prefix and replacer shape the variable's name but do not switch on the lookup.
  EXPECT_EQ(settings.getString("api-key"), "dflt");
  settings.automaticEnv();
  EXPECT_EQ(settings.getString("api-key"), "env-key");
}

TEST(Settings, UnboundKeyReadsEnvironmentOrNothing) {
  Fixture f;
  EXPECT_EQ(f.settings.getString("other-key"), "");
  const ScopedEnv other("KESTROVAN_OTHER_KEY", "x");
  EXPECT_EQ(f.settings.getString("other-key"), "x");
}

// The variable says true throughout, yet the unset flag reads false: kNever cuts off the
// environment for this key even though the fixture has called automaticEnv.
TEST(Settings, KeyBoundWithoutEnvironmentReadsOnlyItsFlag) {
  const ScopedEnv variable("KESTROVAN_DRY_RUN", "true");
  Fixture f;
  const auto dryRun = f.flags.addBool("dry-run", '\0', "upload nothing");
  ASSERT_TRUE(f.settings.bindFlag("dry-run", dryRun, EnvLookup::kNever).ok());
  EXPECT_EQ(f.settings.getString("dry-run"), "false");
  f.parse({"--dry-run"});
  EXPECT_EQ(f.settings.getString("dry-run"), "true");
}

// One row of a typed setting: the words parsed, its variable's value, and what the read gives.
template <typename T>
struct TypedCase {
  std::vector<std::string> words;
  const char* variable;    // nullptr for unset
  T value;                 // T{} when the read fails
  std::string error = "";  // empty: the read succeeds
};

// A typed setting named `key`, bound to the flag `addFlag` makes and to KESTROVAN_<KEY>, read
// with `read`: the flag when set, else a non-empty variable, else the flag's default; a bad
// variable's error names it.
template <typename T, typename AddFlag, typename Read>
void expectTypedSetting(const std::string& key, AddFlag addFlag, Read read, const std::vector<TypedCase<T>>& cases) {
  for (const TypedCase<T>& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "unset");
    // "wait" becomes KESTROVAN_WAIT. The guard must outlive the read below, as the variable is
    // looked up only then.
    const ScopedEnv variable(text::upperAscii("kestrovan_" + key), c.variable);
    Fixture f;
    ASSERT_TRUE(f.settings.bindFlag(key, addFlag(f.flags)).ok());
    f.parse(c.words);
    const Result<T> got = read(f.settings);
    EXPECT_EQ(got ? *got : T{}, c.value);
    EXPECT_EQ(got ? "" : got.error().text(), c.error);
  }
}

TEST(Settings, DurationFromFlagThenVariableThenDefaultAndABadVariableNamed) {
  using namespace std::chrono_literals;
  // The row with --wait=0 and "bad" shows that a set flag keeps a malformed variable from causing
  // an error. Zero needs no unit, but 5 does.
  expectTypedSetting<std::chrono::nanoseconds>(
      "wait", [](cli::FlagSet& flags) { return flags.addDuration("wait", '\0', 90s, ""); },
      [](const Settings& settings) { return settings.getDuration("wait"); },
      {
          {{}, nullptr, 90s},
          {{}, "", 90s},
          {{}, "2h", 2h},
          {{"--wait=1s"}, "2h", 1s},
          {{"--wait=0"}, "bad", 0s},
          {{}, "bad", 0s, R"(invalid value "bad" for KESTROVAN_WAIT: time: invalid duration "bad")"},
          {{}, "5", 0s, R"(invalid value "5" for KESTROVAN_WAIT: time: missing unit in duration "5")"},
          {{}, "-1s", 0s, R"(invalid value "-1s" for KESTROVAN_WAIT: negative durations are not allowed)"},
      });
}

TEST(Settings, IntFromFlagThenVariableThenDefaultAndABadVariableNamed) {
  const text::IntRange range{.min = 1, .max = 64};
  // The range is passed both to the flag and to the read, so the variable's value is checked
  // against it too: 0 lies below 1 and fails, but does no harm when --jobs=2 is given. A failed
  // row expects 0, which is long{} and not a clamped value.
  expectTypedSetting<long>(
      "jobs", [&](cli::FlagSet& flags) { return flags.addInt("jobs", '\0', 1, range, ""); },
      [&](const Settings& settings) { return settings.getInt("jobs", range); },
      {
          {{}, nullptr, 1},
          {{}, "", 1},
          {{}, "8", 8},
          {{"--jobs=2"}, "0", 2},
          {{}, "0", 0, R"(invalid value "0" for KESTROVAN_JOBS: must be from 1 to 64)"},
          {{},
           "eight",
           0,
           R"(invalid value "eight" for KESTROVAN_JOBS: strconv.ParseInt: parsing "eight": invalid syntax)"},
      });
}

TEST(Settings, BoolFromFlagThenVariableThenDefaultAndABadVariableNamed) {
  // An explicit --strict=false is a set flag and beats a true variable, although it equals the
  // default.
  expectTypedSetting<bool>(
      "strict", [](cli::FlagSet& flags) { return flags.addBool("strict", '\0', ""); },
      [](const Settings& settings) { return settings.getBool("strict"); },
      {
          {{}, nullptr, false},
          {{}, "", false},
          {{}, "1", true},
          {{}, "TRUE", true},
          {{"--strict"}, "false", true},
          {{"--strict=false"}, "t", false},
          {{},
           "yes",
           false,
           R"(invalid value "yes" for KESTROVAN_STRICT: strconv.ParseBool: parsing "yes": invalid syntax)"},
      });
}

TEST(Settings, VariableNames) {
  Fixture f;
  EXPECT_EQ(f.settings.envVarName("api-key"), "KESTROVAN_API_KEY");
  EXPECT_EQ(f.settings.envVarName("api-host"), "KESTROVAN_API_HOST");
  Settings bare;
  // With no prefix and no replacer the key is only upper-cased and keeps its hyphen.
  EXPECT_EQ(bare.envVarName("api-key"), "API-KEY");
}

TEST(Settings, BindingAMissingFlagFails) {
  Settings settings;
  const Status failed = settings.bindFlag("api-key", nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "flag for \"api-key\" is nil");
}

}  // namespace
}  // namespace kestrovan::config
