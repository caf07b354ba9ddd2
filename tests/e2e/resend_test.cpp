// The built binary against servers that end, refuse or close connections on purpose (real
// nginx, and the stand-in's fault options): a request the server said it did not process is
// sent again on a new connection, so every font is stored exactly once; a service that
// refuses everything ends the file with a transport error after a bounded number of sends.

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "cli_run.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::AnyOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::size_t refusedCount(const std::vector<SeenRequest>& seen) {
  return static_cast<std::size_t>(
      std::count_if(seen.begin(), seen.end(), [](const SeenRequest& r) { return r.refused; }));
}

// `count` fonts of 40 KB each, each with content of its own, written under dir/fonts.
std::vector<std::string> writeFonts(const TempDir& dir, int count) {
  std::vector<std::string> fonts;
  for (int i = 0; i < count; ++i) {
    std::string name = "f";
    name += std::to_string(100 + i);
    fonts.push_back(kTtf + name + std::string(40'000, static_cast<char>('a' + i % 26)));
    dir.write("fonts/" + name + ".ttf", fonts.back());
  }
  return fonts;
}

ProcessResult uploadTo(const TempDir& dir, const std::string& host, const StandIn& standIn,
                       const std::vector<std::string>& flags = {}) {
  ProcessOptions options;
  options.cwd = dir.path().string();
  options.unsetEnv = kNetworkVariables;
  options.setEnv = {{"KESTROVAN_API_KEY", kKey}, {"KESTROVAN_API_HOST", host}, {"SSL_CERT_FILE", standIn.caFile()}};
  std::vector<std::string> args{"asset_upload", "fonts"};
  args.insert(args.end(), flags.begin(), flags.end());
  ProcessResult result = runCli(args, options);
  EXPECT_FALSE(result.timedOut);
  return result;
}

struct RotationCase {
  std::string name;
  std::vector<std::string> standInFlags;
  // nginx's keepalive_requests in front of the stand-in, or none for the stand-in alone.
  std::optional<int> nginxKeepaliveRequests;
  bool overHttp2 = true;
  // Whether the server refuses streams, which the stand-in must then have seen.
  bool refuses = false;
  // asset_upload's flags, such as uploads side by side.
  std::vector<std::string> flags;
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

// libcurl 7.88 names a refused stream only on a fresh connection: on a reused one it starts
// over in the words it uses for a connection that broke after the server read the whole
// request, so the tool cannot send that upload again. From 8.3 its HTTP/2 trace names each one.
bool libcurlNamesEveryRefusal() { return curl_version_info(CURLVERSION_NOW)->version_num >= 0x080300; }

const std::string kNotSentAgain = "connection lost after the request was sent; not sent again";
const std::string kCached = R"("message":"Cached Asset URL")";

std::size_t linesContaining(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class ConnectionRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(ConnectionRotationTest, EveryFontIsStoredExactlyOnce) {
  const RotationCase& c = GetParam();
  StandIn standIn(c.standInFlags);
  std::optional<Nginx> nginx;
  if (c.nginxKeepaliveRequests) nginx.emplace(standIn, *c.nginxKeepaliveRequests);
  const std::string host = nginx ? (c.overHttp2 ? nginx->httpsUrl("/") : nginx->httpUrl("/"))
                                 : (c.overHttp2 ? standIn.httpsUrl("/") : standIn.httpUrl("/"));
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, 16);

  ProcessResult result = uploadTo(dir, host, standIn, c.flags);

  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_EQ(logged.size(), fonts.size()) << result.out;
  const std::vector<SeenRequest> seen = standIn.requests();
  if (!c.refuses || libcurlNamesEveryRefusal()) {
    EXPECT_THAT(logged, Each(HasSubstr(kCached))) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    for (const std::string& font : fonts) EXPECT_EQ(wholeUploadsOf(seen, font), 1u);
  } else {
    // Nothing sent twice; what was not sent again is reported as failed.
    EXPECT_THAT(logged, Each(AnyOf(HasSubstr(kCached), HasSubstr(kNotSentAgain)))) << result.out;
    EXPECT_EQ(result.exitCode, linesContaining(logged, kNotSentAgain) > 0 ? 1 : 0);
    for (const std::string& font : fonts) EXPECT_LE(wholeUploadsOf(seen, font), 1u);
  }
  EXPECT_EQ(seen.size() - refusedCount(seen), linesContaining(logged, kCached))
      << "every request that was processed stored one font";
  if (c.refuses) {
    EXPECT_GT(refusedCount(seen), 0u) << "the case never refused a stream";
  }
  for (const SeenRequest& request : seen) EXPECT_EQ(request.version, nginx ? "1.1" : (c.overHttp2 ? "2.0" : "1.1"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ConnectionRotationTest,
    ::testing::Values(
        RotationCase{.name = "NginxHttp2", .nginxKeepaliveRequests = 3},
        RotationCase{.name = "NginxHttp1", .nginxKeepaliveRequests = 3, .overHttp2 = false},
        RotationCase{.name = "StandInGoaway", .standInFlags = {"--goaway-after", "3"}},
        RotationCase{.name = "StandInRefusedStream", .standInFlags = {"--refuse-every", "4"}, .refuses = true},
        RotationCase{.name = "StandInGoawayAndRefusedStream",
                     .standInFlags = {"--goaway-after", "2", "--refuse-every", "3"},
                     .refuses = true},
        RotationCase{.name = "NginxHttp2EightAtOnce", .nginxKeepaliveRequests = 4, .flags = {"--concurrency", "8"}},
        RotationCase{.name = "NginxHttp1EightAtOnce",
                     .nginxKeepaliveRequests = 4,
                     .overHttp2 = false,
                     .flags = {"--concurrency", "8"}},
        RotationCase{.name = "StandInGoawayEightAtOnce",
                     .standInFlags = {"--goaway-after", "3"},
                     .flags = {"--concurrency", "8"}},
        RotationCase{.name = "StandInRefusedStreamEightAtOnce",
                     .standInFlags = {"--refuse-every", "4"},
                     .refuses = true,
                     .flags = {"--concurrency", "8"}},
        RotationCase{.name = "StandInGoawayAndRefusedStreamEightAtOnce",
                     .standInFlags = {"--goaway-after", "2", "--refuse-every", "3"},
                     .refuses = true,
                     .flags = {"--concurrency", "8"}}),
    [](const ::testing::TestParamInfo<RotationCase>& param) { return param.param.name; });

// A server that takes only a few streams at once on a connection tells so in its SETTINGS,
// which arrive after the client may already have sent streams on a new connection; those over
// the limit are refused, and libcurl before 8.3 does not say so for a stream that joined
// another's connection. Both servers also end each connection after a few requests, so that
// many new connections are opened while uploads are under way, every one of which counts.
struct StreamLimitCase {
  std::string name;
  enum class Server { kApache, kNginx } server;
  int maxStreams;
  int requestsPerConnection;
  int files;
  int concurrency;
};

void PrintTo(const StreamLimitCase& c, std::ostream* out) { *out << c.name; }

class StreamLimitTest : public ::testing::TestWithParam<StreamLimitCase> {};

TEST_P(StreamLimitTest, NoStreamIsSentBeyondTheLimitOfANewConnection) {
  const StreamLimitCase& c = GetParam();
  StandIn standIn;
  std::optional<Apache> apache;
  std::optional<Nginx> nginx;
  if (c.server == StreamLimitCase::Server::kApache) {
    apache.emplace(standIn, c.maxStreams, c.requestsPerConnection);
  } else {
    nginx.emplace(standIn, c.requestsPerConnection, c.maxStreams);
  }
  const std::string host = apache ? apache->httpsUrl("/") : nginx->httpsUrl("/");
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, c.files);

  ProcessResult result = uploadTo(dir, host, standIn, {"--concurrency", std::to_string(c.concurrency)});

  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_EQ(logged.size(), fonts.size());
  EXPECT_EQ(linesContaining(logged, kCached), fonts.size()) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<SeenRequest> seen = standIn.requests();
  for (const std::string& font : fonts) EXPECT_EQ(wholeUploadsOf(seen, font), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StreamLimitTest,
    ::testing::Values(StreamLimitCase{"ApacheEightAtOnce", StreamLimitCase::Server::kApache, 4, 4, 40, 8},
                      StreamLimitCase{"NginxEightAtOnce", StreamLimitCase::Server::kNginx, 4, 7, 200, 8},
                      StreamLimitCase{"NginxSixtyFourAtOnce", StreamLimitCase::Server::kNginx, 4, 7, 200, 64}),
    [](const ::testing::TestParamInfo<StreamLimitCase>& param) { return param.param.name; });

// The stand-in closes idle HTTP/1.1 connections after one second; each file's first answer
// is a 503, whose wait of 1 to 2 s lets the kept connection close around the time it is
// taken again.
TEST(IdleCloseTest, EveryFontIsStoredOnceAfterTheIdleConnectionIsClosed) {
  StandIn standIn({"--idle-close-ms", "1000"});
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, 4);
  std::vector<ScriptedAnswer> answers;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    answers.push_back({.status = 503});
    answers.push_back({.status = 201, .body = okAnswer("u")});
  }
  standIn.script(answers);

  ProcessResult result = uploadTo(dir, standIn.httpUrl("/"), standIn);

  EXPECT_THAT(lines(withoutTimes(result.out)), Each(HasSubstr(R"("url":"u","time":"T","message":"Cached Asset URL")")));
  EXPECT_EQ(lines(withoutTimes(result.out)).size(), fonts.size());
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<SeenRequest> seen = standIn.requests();
  ASSERT_EQ(seen.size(), 2 * fonts.size());
  for (const std::string& font : fonts)
    EXPECT_EQ(wholeUploadsOf(seen, font), 2u) << "the 503 attempt and the stored one";
  EXPECT_GT(seen.back().connection, seen.front().connection) << "the idle connections were closed";
}

TEST(RefusingServiceTest, EndsTheFileWithATransportErrorAfterFiveResends) {
  StandIn standIn({"--refuse-every", "1"});
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, 2);

  ProcessResult result = uploadTo(dir, standIn.httpsUrl("/"), standIn);

  // A request refused after part of its body left is sent again by the tool; one refused
  // before any of it left, by libcurl itself, which gives up with its own words.
  const std::string post =
      R"({"level":"error","error":"Post \")" + standIn.httpsUrl("//v1/orgs/acme/apps/shop/replay-assets/");
  const auto failedWithEitherBound = [&](const std::string& font) {
    const std::string rest = R"(","filepath":")" + font + R"(","time":"T","message":"Error requesting asset upload"})";
    return AnyOf(post + R"(\": server refused the request 6 times; not sent again)" + rest,
                 post + R"(\": connection died, tried 5 times before giving up)" + rest);
  };
  EXPECT_THAT(lines(withoutTimes(result.out)),
              ElementsAre(failedWithEitherBound("fonts/f100.ttf"), failedWithEitherBound("fonts/f101.ttf")));
  EXPECT_EQ(result.err, failureReport("2 of 2 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);
  // Six sends of each file; libcurl itself sends once more on a new connection (up to five
  // times) a request refused before any of its body left.
  const std::vector<SeenRequest> seen = standIn.requests();
  EXPECT_GE(seen.size(), 2u * 6u);
  EXPECT_LE(seen.size(), 2u * 6u * 6u);
  EXPECT_EQ(refusedCount(seen), seen.size());
}

// The stand-in drops an HTTP/2 connection after reading the whole upload, announcing with
// GOAWAY that it handled that very stream: it may have stored the file, so it is not resent.
TEST(MaybeProcessedTest, AnHttp2UploadTheServerHandledIsNotSentAgain) {
  StandIn standIn;
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, 2);
  standIn.script({{.status = 201, .body = okAnswer("u1")}, {.dropWithoutAnswer = true}});

  ProcessResult result = uploadTo(dir, standIn.httpsUrl("/"), standIn);

  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 2u) << result.out;
  EXPECT_EQ(logged[0], cachedLine("fonts/f100.ttf", "u1"));
  // Each libcurl words the broken stream its own way (7.88, then 8.14).
  EXPECT_THAT(logged[1],
              AnyOf(HasSubstr(R"(: HTTP/2 stream 3 was not closed cleanly before end of the underlying stream")"),
                    HasSubstr(R"(: error in the HTTP2 framing layer")")));
  EXPECT_THAT(logged[1],
              HasSubstr(R"("filepath":"fonts/f101.ttf","time":"T","message":"Error requesting asset upload"})"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(wholeUploadsOf(standIn.requests(), fonts[1]), 1u);
}

// Uploads side by side over HTTP/2: the first connection answers one upload, then says GOAWAY
// naming it and refuses the others, which are sent again on new connections; those read every
// upload whole and break without an answer. The first connection's GOAWAY says nothing of the
// later ones: an upload they read may have been stored, so none is sent twice.
TEST(MaybeProcessedTest, AGoawayCountsOnlyOnTheConnectionThatReadIt) {
  // An emulated program (a cross build's, under qemu) starts the other uploads long after the
  // first one is read: the first answer waits for them there, so that the GOAWAY still finds them.
  const std::string hold = cliEmulator().empty() ? "0" : "3000";
  StandIn standIn(
      {"--first-connection-answers", "1", "--first-connection-hold-ms", hold, "--later-connections-drop-ms", "300"});
  TempDir dir;
  const std::vector<std::string> fonts = writeFonts(dir, 12);

  ProcessResult result = uploadTo(dir, standIn.httpsUrl("/"), standIn, {"--concurrency", "4"});

  EXPECT_EQ(lines(withoutTimes(result.out)).size(), fonts.size()) << result.out;
  EXPECT_EQ(result.exitCode, 1) << "the later connections answer nothing";
  const std::vector<SeenRequest> seen = standIn.requests();
  // Before 8.3 the tool lets no other upload join the first connection until an answer has begun
  // on it, and that answer is followed at once by the GOAWAY: whether any is refused there is a
  // matter of timing (a slow build sends them all to later connections).
  if (libcurlNamesEveryRefusal()) {
    EXPECT_GT(refusedCount(seen), 0u) << "the first connection refused none";
  }
  for (const std::string& font : fonts) EXPECT_LE(wholeUploadsOf(seen, font), 1u);
}

}  // namespace
}  // namespace kestrovan::testing
