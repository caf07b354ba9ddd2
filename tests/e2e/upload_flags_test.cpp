// asset_upload's own flags through the built binary: --timeout (and KESTROVAN_TIMEOUT) against a
// stalled service, --dry-run listing what would be sent, and a bad value of any setting's variable.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kEndpoint = "//v1/orgs/acme/apps/shop/replay-assets/";

using UploadFlagsTest = UploadTest;

// One way of setting the limit to one second. The flags and variables differ, but the expected
// output is the same apart from the endpoint.
struct TimeoutCase {
  std::string label;
  // Picks the HTTPS or the HTTP address, both for the host given to the tool and for the endpoint
  // in the expected error.
  bool overTls;
  std::vector<std::string> flags;
  std::map<std::string, std::string> env;
};

// The first upload gets no answer for 10 s: the attempt ends at the limit as a transport error,
// is not tried again, and the next file is uploaded as usual.
TEST_F(UploadFlagsTest, AStalledAnswerEndsAtTheTimeoutAndTheRunGoesOn) {
  // The font in the subdirectory is uploaded first, so it gets the first scripted answer, the
  // stalled one.
  dir_.write("fonts/one/a.ttf", kTtf);
  dir_.write("fonts/b.otf", kOtf);
  // In the last case the flag wins and "soon" is not even refused, though a bad value in this
  // variable stops a run that has no flag. Its 1000ms is reported as "1s", the same text as in the
  // other cases.
  const std::vector<TimeoutCase> cases = {
      {"flag, HTTP/1.1", false, {"--timeout", "1s"}, {}},
      {"variable, HTTP/2 over TLS", true, {}, {{"KESTROVAN_TIMEOUT", "1s"}}},
      {"flag over a bad variable", false, {"--timeout=1000ms"}, {{"KESTROVAN_TIMEOUT", "soon"}}},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case left behind, so the two requests counted below belong to this
    // case.
    standIn().reset();
    // The delay is ten times the limit. The body "never" must not turn up in the output; the
    // second answer comes without delay and shows that the run went on.
    standIn().script(
        {{.status = 201, .body = okAnswer("never"), .delayMs = 10000}, {.status = 201, .body = okAnswer("u2")}});
    const std::string endpoint = c.overTls ? standIn().httpsUrl(kEndpoint) : standIn().httpUrl(kEndpoint);
    std::map<std::string, std::string> env = c.env;
    env["KESTROVAN_API_HOST"] = c.overTls ? standIn().httpsUrl("/") : standIn().httpUrl("/");
    std::vector<std::string> args{"fonts"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ProcessResult result = upload(args, env);

    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(R"({"level":"error","error":"Post \")" + endpoint +
                                R"(\": no answer within 1s","filepath":"fonts/one/a.ttf","time":"T",)"
                                R"("message":"Error requesting asset upload"})",
                            cachedLine("fonts/b.otf", "u2")));
    EXPECT_EQ(result.err, failureReport("1 of 2 asset uploads failed"));
    EXPECT_EQ(result.exitCode, 1);
    // A lower bound: the attempt must not be given up before its limit. That it did not wait for
    // the late answer shows in the error line instead.
    EXPECT_GE(took_, std::chrono::seconds(1));
    EXPECT_EQ(standIn().requests().size(), 2u) << "a timed-out attempt is not tried again";
  }
}

// A limit above the answer's time, and 0, which means no limit.
TEST_F(UploadFlagsTest, AnAnswerWithinTheTimeoutIsTakenAsUsual) {
  dir_.write("fonts/a.ttf", kTtf);
  // With the answer coming after one second, 3s leaves room for it. Were 0 taken as a limit of no
  // time at all, the upload would fail at once.
  for (const char* limit : {"3s", "0"}) {
    SCOPED_TRACE(limit);
    // Each round scripts its single answer afresh, so nothing of the round before may remain.
    standIn().reset();
    standIn().script({{.status = 201, .body = okAnswer("slow"), .delayMs = 1000}});
    ProcessResult result = upload({"fonts", "--timeout", limit});
    EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(cachedLine("fonts/a.ttf", "slow")));
    EXPECT_EQ(result.exitCode, 0);
  }
}

// The line a dry run prints for one font. The size is a bare JSON number, as in "size":17, and
// neither path nor type is escaped, so they must hold no quotes or backslashes.
std::string plannedLine(const std::string& filePath, const std::string& contentType, std::size_t size) {
  return R"({"level":"info","filepath":")" + filePath + R"(","content_type":")" + contentType + R"(","size":)" +
         std::to_string(size) + R"(,"time":"T","message":"Would upload asset"})";
}

// Without a key, or with a malformed one: a dry run reads none and sends nothing.
TEST_F(UploadFlagsTest, ADryRunListsTheFontsInUploadOrderAndSendsNothing) {
  // The layout tells upload order from plain name order: at each level the subdirectory comes
  // before the files beside it, so one/two/a.ttf precedes one/b.otf, and c.woff2 comes last
  // although "c" sorts before "one".
  dir_.write("fonts/one/two/a.ttf", kTtf);
  dir_.write("fonts/one/b.otf", kOtf);
  dir_.write("fonts/c.woff2", kWoff2);
  dir_.write("fonts/notes.txt", "not a font");
  // No value stands for an unset key, "bad" for a malformed one.
  for (const std::optional<std::string>& key : {std::optional<std::string>(), std::optional<std::string>("bad")}) {
    SCOPED_TRACE(key.value_or("no key"));
    ProcessOptions options = uploadOptions();
    if (key) {
      options.setEnv["KESTROVAN_API_KEY"] = *key;
    } else {
      // Both steps are needed: erasing drops the key the fixture sets, and unsetting keeps out one
      // inherited from the shell.
      options.setEnv.erase("KESTROVAN_API_KEY");
      options.unsetEnv.push_back("KESTROVAN_API_KEY");
    }
    ProcessResult result = uploadWith({"fonts", "--dry-run"}, options);

    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(plannedLine("fonts/one/two/a.ttf", "font/ttf", kTtf.size()),
                            plannedLine("fonts/one/b.otf", "font/otf", kOtf.size()),
                            plannedLine("fonts/c.woff2", "font/woff2", kWoff2.size())));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    // Holds for both rounds without a reset, since neither may send anything.
    EXPECT_TRUE(standIn().requests().empty());
  }
}

TEST_F(UploadFlagsTest, ADryRunReportsAFailedWalkAsARealRunDoes) {
  dir_.write("fonts/a.ttf", kTtf);
  dir_.write("file.ttf", kTtf);
  // The bad argument comes second, after a directory with a font. As the error is the only line
  // expected, the font must not be listed before the collection has succeeded.
  ProcessResult result = upload({"fonts", "file.ttf", "--dry-run"});
  EXPECT_THAT(lines(withoutTimes(result.out)),
              ElementsAre(R"({"level":"error","error":"specified path is not a directory: file.ttf","time":"T",)"
                          R"("message":"Error occurred while collecting asset file paths"})"));
  EXPECT_EQ(result.err, failureReport("specified path is not a directory: file.ttf"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(standIn().requests().empty());
}

// Each setting's variable with a value it refuses stops a run over fonts/ before any upload:
// one "invalid setting" event with the reason, the reason on stderr, exit 1, nothing sent.
TEST_F(UploadFlagsTest, ABadSettingVariableStopsTheRunBeforeAnyUpload) {
  struct Case {
    std::string variable;
    std::string value;
    std::string error;
  };
  // Concurrency is tried at 0 and 65, the nearest values outside 1 to 64. The twenty nines are
  // well-formed digits too large for 64 bits, so they give "value out of range" where "eight"
  // gives "invalid syntax". For durations, "30" lacks a unit, "2d" has an unknown one, and "-1s"
  // is well formed but negative.
  const std::vector<Case> cases = {
      {"KESTROVAN_TIMEOUT", "abc", R"(invalid value "abc" for KESTROVAN_TIMEOUT: time: invalid duration "abc")"},
      {"KESTROVAN_TIMEOUT", "30", R"(invalid value "30" for KESTROVAN_TIMEOUT: time: missing unit in duration "30")"},
      {"KESTROVAN_TIMEOUT", "2d",
       R"(invalid value "2d" for KESTROVAN_TIMEOUT: time: unknown unit "d" in duration "2d")"},
      {"KESTROVAN_TIMEOUT", "-1s", R"(invalid value "-1s" for KESTROVAN_TIMEOUT: negative durations are not allowed)"},
      {"KESTROVAN_TLS_HANDSHAKE_TIMEOUT", "2",
       R"(invalid value "2" for KESTROVAN_TLS_HANDSHAKE_TIMEOUT: time: missing unit in duration "2")"},
      {"KESTROVAN_CONCURRENCY", "0", R"(invalid value "0" for KESTROVAN_CONCURRENCY: must be from 1 to 64)"},
      {"KESTROVAN_CONCURRENCY", "65", R"(invalid value "65" for KESTROVAN_CONCURRENCY: must be from 1 to 64)"},
      {"KESTROVAN_CONCURRENCY", "eight",
       R"(invalid value "eight" for KESTROVAN_CONCURRENCY: strconv.ParseInt: parsing "eight": invalid syntax)"},
      {"KESTROVAN_CONCURRENCY", "99999999999999999999",
       R"(invalid value "99999999999999999999" for KESTROVAN_CONCURRENCY: strconv.ParseInt: parsing )"
       R"("99999999999999999999": value out of range)"},
      {"KESTROVAN_STRICT", "yes",
       R"(invalid value "yes" for KESTROVAN_STRICT: strconv.ParseBool: parsing "yes": invalid syntax)"},
      {"KESTROVAN_NO_PROGRESS", "off",
       R"(invalid value "off" for KESTROVAN_NO_PROGRESS: strconv.ParseBool: parsing "off": invalid syntax)"},
      {"KESTROVAN_VERBOSE", "maybe",
       R"(invalid value "maybe" for KESTROVAN_VERBOSE: strconv.ParseBool: parsing "maybe": invalid syntax)"},
  };
  dir_.write("fonts/a.ttf", kTtf);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    ProcessResult result = upload({"fonts"}, {{c.variable, c.value}});
    std::string quoted;  // the error as a JSON string holds it
    // Puts a backslash before each quote, so "abc" becomes \"abc\". That is all the escaping these
    // messages need, as none holds a backslash or a control character; a new case with one would
    // need more.
    for (char ch : c.error) {
      if (ch == '"') quoted += '\\';
      quoted += ch;
    }
    // Compares the whole output up to its newline, so a second event or an upload's line would
    // fail the test.
    EXPECT_EQ(withoutTimes(result.out), R"({"level":"error","error":")" + quoted +
                                            R"(","time":"T","message":"invalid setting"})"
                                            "\n");
    // The summary on stderr takes the unescaped text.
    EXPECT_EQ(result.err, failureReport(c.error));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(standIn().requests().empty());
  }
}

// Neither variable changes a run: an empty KESTROVAN_TIMEOUT counts as unset, and --dry-run has none.
TEST_F(UploadFlagsTest, AnEmptyTimeoutVariableAndADryRunVariableAreIgnored) {
  dir_.write("fonts/a.ttf", kTtf);
  standIn().script({{.status = 201, .body = okAnswer("u")}});
  // The font's result line and the one request seen below prove that KESTROVAN_DRY_RUN had no
  // effect, and exit 0 that the empty timeout was not refused as a bad duration.
  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_TIMEOUT", ""}, {"KESTROVAN_DRY_RUN", "true"}});
  EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(cachedLine("fonts/a.ttf", "u")));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(standIn().requests().size(), 1u);
}

}  // namespace
}  // namespace kestrovan::testing
