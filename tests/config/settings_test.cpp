#include "config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "cli/flag_parse.h"
#include "cli/flag_set.h"

namespace kestrovan::config {
namespace {

// Sets an environment variable for one test and restores the previous state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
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
    EXPECT_TRUE(settings.bindFlag("API-Host", flags.addString("apiHost", '\0', "https://default/", "host")).ok());
    settings.setEnvPrefix("kestrovan");
    settings.setEnvKeyReplacer("-", "_");
    settings.automaticEnv();
  }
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

TEST(Settings, KeyBoundWithoutEnvironmentReadsOnlyItsFlag) {
  const ScopedEnv variable("KESTROVAN_DRY_RUN", "true");
  Fixture f;
  const auto dryRun = f.flags.addBool("dry-run", '\0', "upload nothing");
  ASSERT_TRUE(f.settings.bindFlag("dry-run", dryRun, EnvLookup::kNever).ok());
  EXPECT_EQ(f.settings.getString("dry-run"), "false");
  f.parse({"--dry-run"});
  EXPECT_EQ(f.settings.getString("dry-run"), "true");
}

struct DurationCase {
  std::vector<std::string> words;
  const char* variable;  // KESTROVAN_WAIT, nullptr for unset
  std::chrono::nanoseconds value;
  std::string error = "";  // empty: the read succeeds
};

TEST(Settings, DurationFromFlagThenVariableThenDefaultAndABadVariableNamed) {
  using namespace std::chrono_literals;
  const std::vector<DurationCase> cases = {
      {{}, nullptr, 90s},
      {{}, "", 90s},
      {{}, "2h", 2h},
      {{"--wait=1s"}, "2h", 1s},
      {{"--wait=0"}, "bad", 0s},
      {{}, "bad", 0s, R"(invalid value "bad" for KESTROVAN_WAIT: time: invalid duration "bad")"},
      {{}, "5", 0s, R"(invalid value "5" for KESTROVAN_WAIT: time: missing unit in duration "5")"},
      {{}, "-1s", 0s, R"(invalid value "-1s" for KESTROVAN_WAIT: negative durations are not allowed)"},
  };
  for (const DurationCase& c : cases) {
    const ScopedEnv variable("KESTROVAN_WAIT", c.variable);
    Fixture f;
    ASSERT_TRUE(f.settings.bindFlag("wait", f.flags.addDuration("wait", '\0', std::chrono::seconds(90), "")).ok());
    f.parse(c.words);
    const Result<std::chrono::nanoseconds> wait = f.settings.getDuration("wait");
    SCOPED_TRACE(c.variable ? c.variable : "unset");
    ASSERT_EQ(wait.ok(), c.error.empty()) << (wait ? "" : wait.error().text());
    EXPECT_EQ(wait ? *wait : 0s, c.value);
    EXPECT_EQ(wait ? "" : wait.error().text(), c.error);
  }
}

struct IntCase {
  std::vector<std::string> words;
  const char* variable;  // KESTROVAN_JOBS, nullptr for unset
  long value;
  std::string error = "";  // empty: the read succeeds
};

TEST(Settings, IntFromFlagThenVariableThenDefaultAndABadVariableNamed) {
  const std::vector<IntCase> cases = {
      {{}, nullptr, 1},
      {{}, "", 1},
      {{}, "8", 8},
      {{"--jobs=2"}, "0", 2},
      {{}, "0", 0, R"(invalid value "0" for KESTROVAN_JOBS: must be from 1 to 64)"},
      {{},
       "eight",
       0,
       R"(invalid value "eight" for KESTROVAN_JOBS: strconv.ParseInt: parsing "eight": invalid syntax)"},
  };
  for (const IntCase& c : cases) {
    const ScopedEnv variable("KESTROVAN_JOBS", c.variable);
    Fixture f;
    const text::IntRange range{.min = 1, .max = 64};
    ASSERT_TRUE(f.settings.bindFlag("jobs", f.flags.addInt("jobs", '\0', 1, range, "")).ok());
    f.parse(c.words);
    const Result<long> jobs = f.settings.getInt("jobs", range);
    SCOPED_TRACE(c.variable ? c.variable : "unset");
    EXPECT_EQ(jobs ? *jobs : 0, c.value);
    EXPECT_EQ(jobs ? "" : jobs.error().text(), c.error);
  }
}

TEST(Settings, VariableNames) {
  Fixture f;
  EXPECT_EQ(f.settings.envVarName("api-key"), "KESTROVAN_API_KEY");
  EXPECT_EQ(f.settings.envVarName("api-host"), "KESTROVAN_API_HOST");
  Settings bare;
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
