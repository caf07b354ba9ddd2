// --verbose (KESTROVAN_VERBOSE): plain-text descriptions of each attempt, answer, wait and left
// out file on standard error, while standard output stays byte for byte what it is without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

using VerboseTest = UploadTest;

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines(text)) {
    if (line.starts_with(prefix)) found.push_back(line);
  }
  return found;
}

TEST_F(VerboseTest, DescribesEachAttemptAndWaitAndChangesNoLogLine) {
  dir_.write("fonts/a.ttf", kTtf);
  const std::vector<ScriptedAnswer> script{{.status = 503, .body = "busy"}, {.status = 201, .body = okAnswer("u")}};
  standIn().script(script);
  const ProcessResult quiet = upload({"fonts"});
  standIn().reset();
  standIn().script(script);
  const ProcessResult described = upload({"--verbose", "fonts"});

  EXPECT_EQ(withoutTimes(described.out), withoutTimes(quiet.out));
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(described.exitCode, 0);
  const std::vector<std::string> told = lines(described.err);
  ASSERT_EQ(told.size(), 4u) << described.err;
  EXPECT_EQ(told[0], "endpoint: " + standIn().httpUrl("//v1/orgs/acme/apps/shop/replay-assets/") + "; proxy: none");
  EXPECT_THAT(told[1], ContainsRegex("^fonts/a\\.ttf: attempt 1: HTTP/1\\.1 503 Service Unavailable on a new "
                                     "connection \\([0-9.]+m?s\\)$"));
  EXPECT_THAT(told[2], ContainsRegex("^fonts/a\\.ttf: waiting [0-9.]+m?s after a 503 before trying again$"));
  EXPECT_THAT(told[3], ContainsRegex("^fonts/a\\.ttf: attempt 2: HTTP/1\\.1 201 Created on a reused connection "
                                     "\\([0-9.]+m?s\\)$"));
  EXPECT_THAT(described.err, Not(HasSubstr("s3cret")));
}

TEST_F(VerboseTest, TellsWhyTheWalkLeftFilesOutAndNamesTheProxyWithoutItsPassword) {
  dir_.write("fonts/a.ttf", kTtf);
  dir_.write("fonts/notes.ttf", "plain text");
  ASSERT_EQ(symlink("a.ttf", dir_.at("fonts/link.ttf").c_str()), 0);
  ASSERT_EQ(mkfifo(dir_.at("fonts/pipe.ttf").c_str(), 0644), 0);
  const ProcessResult result = upload({"fonts"}, {{"KESTROVAN_VERBOSE", "1"},
                                                  {"HTTP_PROXY", "http://bob:hunter2@127.0.0.1:9"},
                                                  {"NO_PROXY", "127.0.0.1"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::vector<std::string> leftOut = linesStartingWith(result.err, "left out ");
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_THAT(leftOut, ::testing::ElementsAre("left out fonts/link.ttf: a symbolic link, not followed",
                                              "left out fonts/notes.ttf: not a font",
                                              "left out fonts/pipe.ttf: not a regular file"));
  EXPECT_THAT(result.err, AllOf(HasSubstr("; proxy: http://bob:***@127.0.0.1:9 (NO_PROXY: 127.0.0.1)\n"),
                                Not(HasSubstr("hunter2"))));
}

TEST_F(VerboseTest, ABadVerboseVariableStopsTheRunBeforeAnyUpload) {
  dir_.write("fonts/a.ttf", kTtf);
  expectEachStopsTheRun(
      "KESTROVAN_VERBOSE",
      {{"maybe", R"(invalid value "maybe" for KESTROVAN_VERBOSE: strconv.ParseBool: parsing "maybe": invalid syntax)"}});
}

}  // namespace
}  // namespace kestrovan::testing
