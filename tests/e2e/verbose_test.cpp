// --verbose (KESTROVAN_VERBOSE): plain-text descriptions of each attempt, answer, wait and left
// out file on standard error, while standard output stays byte for byte what it is without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string_view>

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
  const ProcessResult result =
      upload({"fonts"},
             {{"KESTROVAN_VERBOSE", "1"}, {"HTTP_PROXY", "http://bob:hunter2@127.0.0.1:9"}, {"NO_PROXY", "127.0.0.1"}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::vector<std::string> leftOut = linesStartingWith(result.err, "left out ");
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_THAT(leftOut, ::testing::ElementsAre("left out fonts/link.ttf: a symbolic link, not followed",
                                              "left out fonts/notes.ttf: not a font",
                                              "left out fonts/pipe.ttf: not a regular file"));
  EXPECT_THAT(result.err, AllOf(HasSubstr("; proxy: none, NO_PROXY (127.0.0.1) passes by http://bob:***@127.0.0.1:9\n"),
                                Not(HasSubstr("hunter2"))));
}

// The line names the proxy the upload goes through, chosen as the transfer chooses it: the
// scheme read in any case, NO_PROXY applied, ports included.
TEST_F(VerboseTest, NamesTheProxyTheUploadTakes) {
  dir_.write("fonts/a.ttf", kTtf);
  const std::string closedProxy = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
  const std::string upperHttps = "HTTPS" + standIn().httpsUrl("/").substr(5);
  const std::string httpPort = std::to_string(standIn().httpPort());
  struct Case {
    std::map<std::string, std::string> env;
    std::string proxyLine;
    int exitCode;
  };
  const Case cases[] = {
      {{{"KESTROVAN_API_HOST", upperHttps}, {"HTTPS_PROXY", closedProxy}}, "proxy: " + closedProxy + "\n", 1},
      {{{"HTTP_PROXY", closedProxy}, {"NO_PROXY", "127.0.0.1:" + httpPort}},
       "proxy: none, NO_PROXY (127.0.0.1:" + httpPort + ") passes by " + closedProxy + "\n",
       0},
      {{{"HTTP_PROXY", closedProxy}, {"NO_PROXY", "127.0.0.1:1"}},
       "proxy: " + closedProxy + " (NO_PROXY: 127.0.0.1:1)\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxyLine);
    std::map<std::string, std::string> env = c.env;
    env["KESTROVAN_VERBOSE"] = "1";
    const ProcessResult result = upload({"fonts"}, env);
    EXPECT_THAT(result.err, HasSubstr(c.proxyLine));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    if (c.exitCode != 0) {
      EXPECT_THAT(result.out, HasSubstr("proxyconnect tcp: dial tcp 127.0.0.1:"));
    }
  }
}

// Proxy settings libcurl refuses (or, with white space, the tool), each through the real
// libcurl: its refusal quotes the setting whole, and the log on stdout is what CI keeps.
TEST_F(VerboseTest, NoProxyPasswordReachesEitherStream) {
  dir_.write("fonts/a.ttf", kTtf);
  struct Case {
    std::string proxy;
    bool quotedInLog;  // libcurl's refusal quotes it, masked, on stdout
  };
  const Case cases[] = {
      {"ftp://bob:hunter2@127.0.0.1:9", true},
      {"http://bob:hunter2@127.0.0.1:99999", true},
      {"http://bob:hunter2@", true},
      {"http://bob:hun/ter2@127.0.0.1:99999", true},
      {"http://bob:hun?ter2@127.0.0.1:99999", true},
      {"http://bob:hunter2@127.0.0.1:9 ", false},
      {"http://bob:hun ter2@127.0.0.1:9", false},
      // Accepted by libcurl, and named only by the verbose line.
      {"bob:hunter2@127.0.0.1:9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    const ProcessResult result = upload({"--verbose", "fonts"}, {{"HTTP_PROXY", c.proxy}});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("Error requesting asset upload"));
    for (const std::string& stream : {result.out, result.err}) {
      EXPECT_THAT(stream, AllOf(Not(HasSubstr("hun")), Not(HasSubstr("ter2"))));
    }
    if (c.quotedInLog) {
      EXPECT_THAT(result.out, HasSubstr("bob:***@"));
    }
    // The verbose line names any proxy without white space, masked.
    if (c.proxy.find(' ') == std::string::npos) {
      EXPECT_THAT(result.err, HasSubstr("; proxy: " + c.proxy.substr(0, c.proxy.find("bob:") + 4) + "***@"));
    }
  }
}

// Whether `line` is, whole, --verbose's line for the one attempt of a font in `paths` that got a
// 400 with `reason` as its reason phrase: "FILE: attempt 1: HTTP/1.1 400 REASON on a new
// connection (12ms)".
bool isWholeAttemptLine(const std::string& line, const std::vector<std::string>& paths, const std::string& reason) {
  const std::string path = line.substr(0, line.find(':'));
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) return false;
  std::string_view rest = std::string_view(line).substr(path.size());
  const std::string told = ": attempt 1: HTTP/1.1 400 " + reason + " on a ";
  if (!rest.starts_with(told)) return false;
  rest.remove_prefix(told.size());
  for (const std::string_view connection : {"new connection (", "reused connection ("}) {
    if (rest.starts_with(connection)) rest.remove_prefix(connection.size());
  }
  const std::size_t digits = rest.find_first_not_of("0123456789.");
  return digits > 0 && digits != std::string_view::npos &&
         (rest.substr(digits) == "ms)" || rest.substr(digits) == "s)");
}

// With `2>&1` both streams are one pipe, which takes a write whole, never mixed with another
// writer's, only up to PIPE_BUF (4 KiB) bytes. Eight uploads at once each end with a verbose line
// of 20 kB (the 400's reason phrase) and a log line of 150 kB (its body, which holds no expected
// member, quoted whole): every line of the one stream must still be whole, neither cut nor
// holding a piece of another. Lines of the two kinds are written as their uploads end, so the
// run is repeated.
TEST_F(VerboseTest, LongLinesOfBothStreamsStayWholeInOnePipe) {
  constexpr int kFonts = 24;
  const std::string reason(20'000, 'R');
  const std::string pad(150'000, 'x');
  std::vector<std::string> paths;
  std::map<std::string, int> logLines;  // each font's one log line, and how often it came whole
  for (int i = 0; i < kFonts; ++i) {
    const std::string path = "fonts/" + std::to_string(100 + i) + ".ttf";
    dir_.write(path, kTtf + path);
    paths.push_back(path);
    logLines[R"({"level":"error","response_body":{"a":1,"pad":")" + pad + R"("},"filepath":")" + path +
             R"(","time":"T","message":"Response body missing expected field 'error' or 'cached_asset_url'"})"] = 0;
  }
  const std::string summary = std::to_string(kFonts) + " of " + std::to_string(kFonts) + " asset uploads failed";
  const std::vector<std::string> otherLines = {
      "endpoint: " + standIn().httpUrl("//v1/orgs/acme/apps/shop/replay-assets/") + "; proxy: none",
      "Error: " + summary};
  // The report main writes last, without a line break, ends the stream.
  const std::string last = "\nerror executing root command: " + summary;

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (auto& [line, count] : logLines) count = 0;
    standIn().reset();
    standIn().script(std::vector<ScriptedAnswer>(
        kFonts,
        {.status = 400, .reason = reason, .body = R"({"a":1})", .padBytes = static_cast<long long>(pad.size())}));
    ProcessOptions options = uploadOptions();
    options.stderrToStdout = true;
    const ProcessResult result = uploadWith({"--verbose", "--concurrency", "8", "fonts"}, options);
    EXPECT_EQ(result.exitCode, 1);
    const std::string merged = withoutTimes(result.out);
    ASSERT_TRUE(merged.ends_with(last)) << merged.substr(merged.size() - std::min<std::size_t>(merged.size(), 300));

    int attemptLines = 0;
    std::vector<std::string> others;
    for (const std::string& line : lines(merged.substr(0, merged.size() - last.size() + 1))) {
      if (const auto found = logLines.find(line); found != logLines.end()) {
        ++found->second;
      } else if (isWholeAttemptLine(line, paths, reason)) {
        ++attemptLines;
      } else if (std::find(otherLines.begin(), otherLines.end(), line) != otherLines.end()) {
        others.push_back(line);
      } else {
        ADD_FAILURE() << "a line cut or spliced, " << line.size() << " bytes: " << line.substr(0, 100) << " ... "
                      << line.substr(line.size() - std::min<std::size_t>(line.size(), 100));
      }
    }
    for (const auto& [line, count] : logLines) EXPECT_EQ(count, 1) << line.substr(line.size() - 120);
    EXPECT_EQ(attemptLines, kFonts);
    EXPECT_EQ(others, otherLines);
  }
}

}  // namespace
}  // namespace kestrovan::testing
