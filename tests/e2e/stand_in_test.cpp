// The stand-in service itself, as a person starts it by hand and as tests drive it: its
// command line and messages, the CA path it prints, and what it keeps of each request.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "background_process.h"
#include "loopback.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Bounds both uses of the script: in runStandIn it is the time limit of the whole run, elsewhere
// it is the wait for the first line of a server that goes on running.
constexpr std::chrono::seconds kStartLimit{30};

ProcessResult runStandIn(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"node", standInScript()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.timeout = kStartLimit;
  return runProcess(argv, options);
}

/// An upload of `fonts` below `dir` to `host`, trusting `caFile`, run from `dir`.
ProcessResult uploadFrom(const TempDir& dir, const std::string& host, const std::string& caFile) {
  ProcessOptions options;
  // The tool is given the relative name "fonts", so this directory decides which files it finds
  // and why its output says "fonts/a.ttf".
  options.cwd = dir.path().string();
  // Keeps inherited values of these variables out of the child, so the run does not depend on the
  // shell that started the tests.
  options.unsetEnv = kNetworkVariables;
  options.setEnv = {{"KESTROVAN_API_KEY", kKey}, {"KESTROVAN_API_HOST", host}, {"SSL_CERT_FILE", caFile}};
  return runCli({"asset_upload", "fonts"}, options);
}

std::string sha256(const std::string& bytes) {
  ProcessOptions options;
  options.stdinData = bytes;
  return runProcess({"sha256sum"}, options).out.substr(0, 64);
}

TEST(StandInCommandLine, HelpListsEveryOptionItTakes) {
  // Compared as a whole set below, so the test fails both for an option the help leaves out and
  // for one it lists that is absent here. A new option needs an entry here too.
  const std::set<std::string> options = {"--state-dir",
                                         "--http-port",
                                         "--https-port",
                                         "--keep-bodies",
                                         "--goaway-after",
                                         "--refuse-every",
                                         "--idle-close-ms",
                                         "--first-connection-answers",
                                         "--first-connection-hold-ms",
                                         "--later-connections-drop-ms",
                                         "--help"};
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const ProcessResult result = runStandIn({flag});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, StartsWith("Usage: node server.js --state-dir DIR"));
    // A set, because the help names an option more than once: the usage line already holds
    // --state-dir.
    std::set<std::string> listed;
    // Takes two hyphens, a lowercase letter, then letters and hyphens, so "--state-dir DIR" yields
    // "--state-dir" and the short "-h" is passed over. An option with a digit in its name would be
    // cut off at the digit.
    const std::regex option(R"(--[a-z][a-z-]*)");
    // The iterator refers to both result.out and the regex without copying them, so both are named
    // variables that outlive the loop.
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), option); it != std::sregex_iterator();
         ++it) {
      listed.insert(it->str());
    }
    EXPECT_EQ(listed, options);
  }
}

TEST(StandInCommandLine, StartsWithEveryOptionGivenOnItsPorts) {
  TempDir dir;
  // Both ports are picked before the start because the expected first line names them.
  const int httpPort = freeLoopbackPort();
  const int httpsPort = freeLoopbackPort();
  BackgroundProcess server({"node",
                            standInScript(),
                            "--state-dir",
                            dir.path().string(),
                            "--http-port",
                            std::to_string(httpPort),
                            "--https-port",
                            std::to_string(httpsPort),
                            "--keep-bodies",
                            "--goaway-after",
                            "3",
                            "--refuse-every",
                            "3",
                            "--idle-close-ms",
                            "3",
                            "--first-connection-answers",
                            "3",
                            "--first-connection-hold-ms",
                            "3",
                            "--later-connections-drop-ms",
                            "3"});
  // Only the start of the line is compared, since the CA path follows. The closing comma makes the
  // second number match in full: an expected 4100 does not pass for 41001.
  EXPECT_THAT(server.readLine(kStartLimit), StartsWith(R"({"http_port":)" + std::to_string(httpPort) +
                                                       R"(,"https_port":)" + std::to_string(httpsPort) + ","));
}

TEST(StandInCommandLine, RefusesABadCommandLineInOneLineWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    // False where the missing --state-dir is itself the mistake. The other cases get a valid
    // directory, so the line can only be about their own argument.
    bool withStateDir;
    // What the line names: Node's own wording around it differs between versions.
    std::string names;
  };
  // The numbers sit just outside what is taken: 65536 is one above the highest port, 1.5 is not
  // whole. The value -5 is joined with "=" so that it cannot pass for an option of its own.
  // "'--refuse-every" has no closing quote, which lets the message go on inside the quotes after
  // the name.
  const std::vector<Case> cases = {
      {{"--bogus"}, true, "'--bogus'"},
      {{"--refuse-every"}, true, "'--refuse-every"},
      {{"--keep-bodies=yes"}, true, "'--keep-bodies'"},
      {{"extra"}, true, "'extra'"},
      {{"--http-port", "abc"}, true, "--http-port takes a whole number from 0 to 65535, not 'abc'"},
      {{"--https-port", "65536"}, true, "--https-port takes a whole number from 0 to 65535, not '65536'"},
      {{"--goaway-after", "1.5"}, true, "--goaway-after takes a whole number from 0 to 2147483647, not '1.5'"},
      {{"--idle-close-ms=-5"}, true, "--idle-close-ms takes a whole number from 0 to 2147483647, not '-5'"},
      {{"--http-port", "0"}, false, "--state-dir DIR is required"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> args;
    if (c.withStateDir) args = {"--state-dir", dir.path().string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = runStandIn(args);
    // Status 2 sets a bad command line apart from a port in use, which ends with status 1.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("stand-in: "));
    EXPECT_THAT(result.err, HasSubstr(c.names));
    EXPECT_THAT(result.err, EndsWith(" (see --help)\n"));
    // Together with the newline required at the end, a count of one proves that nothing before it
    // breaks the line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST(StandInCommandLine, SaysWhichPortIsTakenWithStatus1) {
  // Keeps its port occupied until the test ends, so both options meet the same conflict.
  const SilentListener taken;
  for (const char* option : {"--http-port", "--https-port"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const ProcessResult result = runStandIn({"--state-dir", dir.path().string(), option, std::to_string(taken.port())});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "stand-in: port " + std::to_string(taken.port()) + " on 127.0.0.1 is already in use\n");
  }
}

TEST(StandInCommandLine, PrintsAnAbsoluteCaPathForARelativeStateDirectory) {
  TempDir dir;
  const std::filesystem::path relative = std::filesystem::relative(dir.path() / "state");
  ASSERT_TRUE(relative.is_relative()) << relative;
  BackgroundProcess server({"node", standInScript(), "--state-dir", relative.string()});
  const std::string line = server.readLine(kStartLimit);
  std::smatch found;
  // Group 1 is the HTTPS port, group 2 the CA path. The matches point into `line`, so it has to
  // stay alive and unchanged while they are read.
  ASSERT_TRUE(std::regex_search(line, found, std::regex(R"re("https_port":(\d+),"ca_file":"([^"]+)")re"))) << line;
  const std::filesystem::path ca = found[2].str();
  EXPECT_TRUE(ca.is_absolute()) << ca;
  ASSERT_TRUE(std::filesystem::exists(ca)) << ca;
  // Compares the files themselves, not the spelling of the paths, so a temporary directory reached
  // through a symbolic link still passes.
  EXPECT_TRUE(std::filesystem::equivalent(ca, dir.path() / "state" / "ca.pem")) << ca;

  // The tool runs in another directory than the stand-in and trusts the CA by the printed path.
  dir.write("fonts/a.ttf", kTtf);
  // Kept without a final slash because it is used in two ways: as the host with "/" added, and as
  // the start of the expected asset URL.
  const std::string host = "https://127.0.0.1:" + found[1].str();
  const ProcessResult result = uploadFrom(dir, host + "/", ca.string());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(R"("filepath":"fonts/a.ttf","url":")" + host + "/assets/"));
}

TEST(StandInRequests, ListBodiesOnlyWhenAskedAndServeStoredAssetsEitherWay) {
  for (const RequestBodies bodies : {RequestBodies::kWhole, RequestBodies::kHashAndSize}) {
    const bool whole = bodies == RequestBodies::kWhole;
    SCOPED_TRACE(whole ? "whole bodies" : "hash and size");
    const StandIn standIn({}, bodies);
    TempDir dir;
    dir.write("fonts/a.ttf", kTtf);
    const ProcessResult result = uploadFrom(dir, standIn.httpsUrl("/"), standIn.caFile());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::vector<SeenRequest> seen = standIn.requests();
    // Stops the test here on a mismatch, since seen[0] is read next.
    ASSERT_EQ(seen.size(), 1u);
    // The client's own header is the yardstick, so the size must cover the full body even when the
    // body itself is not kept.
    EXPECT_EQ(std::to_string(seen[0].bodySize), seen[0].header("content-length"));
    EXPECT_THAT(seen[0].bodySha256, MatchesRegex("[0-9a-f]{64}"));
    // The raw listing is searched because it shows whether the "body" field is there at all; a
    // parsed request with an empty body would not tell the two apart.
    const std::string listing = standIn.get("/__control/requests");
    if (whole) {
      EXPECT_EQ(static_cast<long long>(seen[0].body.size()), seen[0].bodySize);
      EXPECT_EQ(sha256(seen[0].body), seen[0].bodySha256);
      EXPECT_THAT(listing, HasSubstr(R"("body":")"));
    } else {
      EXPECT_THAT(listing, Not(HasSubstr(R"("body":")")));
    }

    // Stored assets are kept either way: the URL the upload got serves the font back.
    std::smatch asset;
    // Skips scheme, host and port and captures the path alone, which is what get() is given below.
    ASSERT_TRUE(std::regex_search(result.out, asset, std::regex(R"re("url":"https://[^/]+(/assets/[0-9a-f]{64})")re")))
        << result.out;
    EXPECT_EQ(standIn.get(asset[1].str()), kTtf);
  }
}

TEST(StandInRequests, PlayScriptedAnswersWhateverTheyKeep) {
  for (const RequestBodies bodies : {RequestBodies::kWhole, RequestBodies::kHashAndSize}) {
    SCOPED_TRACE(bodies == RequestBodies::kWhole ? "whole bodies" : "hash and size");
    const StandIn standIn({}, bodies);
    // Held until the upload is listed, which counts the requests kept.
    standIn.script({{.status = 201, .body = okAnswer("https://cdn.example/a"), .awaitRequests = 1}});
    TempDir dir;
    dir.write("fonts/a.ttf", kTtf);
    const ProcessResult result = uploadFrom(dir, standIn.httpsUrl("/"), standIn.caFile());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(R"("filepath":"fonts/a.ttf","url":"https://cdn.example/a")"));
    EXPECT_EQ(standIn.requests().size(), 1u);
  }
}

// An answer held for release is not sent before release(), which counts it, and is sent after.
TEST(StandInRequests, HoldAnAnswerUntilReleased) {
  const StandIn standIn;
  standIn.script({{.status = 201, .body = okAnswer("https://cdn.example/a"), .untilReleased = true}});
  TempDir dir;
  dir.write("fonts/a.ttf", kTtf);
  // The upload blocks until the answer is released, so it needs its own thread. It uses `dir` and
  // `standIn` by reference; both are declared earlier and so destroyed later than this future,
  // whose destructor waits for the upload to finish.
  std::future<ProcessResult> upload =
      std::async(std::launch::async, [&] { return uploadFrom(dir, standIn.httpsUrl("/"), standIn.caFile()); });
  // Without this wait, release() could come before the request and find no answer to count.
  ASSERT_TRUE(standIn.waitForRequests(1));
  // Still running after 500 ms is the passing outcome. With std::launch::async the status cannot
  // be "deferred", so a timeout really means unfinished.
  EXPECT_EQ(upload.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "answered unreleased";
  EXPECT_EQ(standIn.release(), 1);
  const ProcessResult result = upload.get();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr(R"("filepath":"fonts/a.ttf","url":"https://cdn.example/a")"));
  // The one held answer is gone, so a second call counts nothing.
  EXPECT_EQ(standIn.release(), 0);
}

// An answer awaiting more requests than come gives up after the limit it was scripted with.
TEST(StandInRequests, GiveUpAwaitingRequestsAfterTheScriptedLimit) {
  const StandIn standIn;
  // One font makes one request, so the second never comes and the hold lasts its full 300 ms.
  standIn.script({{.status = 201, .body = okAnswer("https://cdn.example/a"), .awaitRequests = 2, .awaitLimitMs = 300}});
  TempDir dir;
  dir.write("fonts/a.ttf", kTtf);
  const ProcessResult result = uploadFrom(dir, standIn.httpsUrl("/"), standIn.caFile());
  // The scripted 201 does not count as a success here: the upload fails, with an error that gives
  // the limit and the one request that arrived.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.out, HasSubstr(R"("response_error":"held 300 ms for 2 requests, 1 arrived")"));
}

}  // namespace
}  // namespace kestrovan::testing
