// The built binary uploading fonts to the local stand-in service, as a user runs it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "deep_dirs.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Covers the plain case: two fonts at different depths are uploaded, and the text file beside them
// is skipped, which the count of two requests shows. The log is expected in a fixed order, with
// the font in the subdirectory before the one next to that subdirectory, although "b.otf" sorts
// before "deep".
TEST_F(UploadTest, UploadsEveryFontOnceAndLogsItsCachedUrl) {
  dir_.write("fonts/deep/a.ttf", kTtf);
  dir_.write("fonts/b.otf", kOtf);
  dir_.write("fonts/notes.txt", "not a font");

  ProcessResult result = upload({"fonts"});

  EXPECT_EQ(result.exitCode, 0);
  // Log events, errors included, go to standard output. Standard error holds just the closing
  // summary of a failed run, so a successful run must leave it empty.
  EXPECT_EQ(result.err, "");
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& request : seen) {
    EXPECT_EQ(request.method, "POST");
    // The default host ends in "/", and the path is sent as built, slashes and all.
    EXPECT_EQ(request.path, "//v1/orgs/acme/apps/shop/replay-assets/");
  }
  // The stand-in answered with URLs of its own, after its multipart parser found the part.
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  // This is an ASSERT because the next lines index logged[0] and logged[1]; with fewer lines the
  // test has to stop here.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], HasSubstr(R"("filepath":"fonts/deep/a.ttf","url":")" + standIn().httpUrl("/assets/")));
  EXPECT_THAT(logged[1], HasSubstr(R"("filepath":"fonts/b.otf","url":")" + standIn().httpUrl("/assets/")));
}

// A font below a path longer than PATH_MAX is found, read and uploaded like any other.
TEST_F(UploadTest, UploadsAFontBelowAPathLongerThanPathMax) {
  dir_.write("fonts/b.otf", kOtf);
  const DeepDirs deep(dir_.at("fonts"));
  // What write() returns is used as the path below "fonts", so `font` is the whole relative path
  // that the log line must show, however long it is.
  const std::string font = "fonts/" + deep.write("a.ttf", kTtf);

  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_STRICT", "true"}});

  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<SeenRequest> seen = standIn().requests();
  EXPECT_EQ(seen.size(), 2u);
  // Counting requests is not enough here. wholeUploadsOf() looks for the content between the blank
  // line that ends the part's headers and the next boundary, so a font cut short on its way from
  // the deep directory would not count.
  EXPECT_EQ(wholeUploadsOf(seen, kTtf), 1u);
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], HasSubstr(R"("filepath":")" + font + R"(","url":")" + standIn().httpUrl("/assets/")));
  EXPECT_THAT(logged[1], HasSubstr(R"("filepath":"fonts/b.otf","url":")"));
}

// Pins the request on the wire. The header set is compared whole, so a header that libcurl adds by
// itself fails the test just as a missing one does.
TEST_F(UploadTest, SendsExactlyTheUploadHeadersAndTheBodyByteForByte) {
  // The quotes in the file name are there for the Content-Disposition line, where each must arrive
  // as a backslash and a quote, or the quoted name would end early.
  dir_.write("fonts/a \"b\".woff2", kWoff2);
  ProcessResult result = upload({"fonts"});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 1u);
  const SeenRequest& request = seen[0];
  EXPECT_EQ(request.version, "1.1");
  EXPECT_THAT(request.headerNames(),
              UnorderedElementsAre("host", "user-agent", "content-length", "accept-encoding", "content-type",
                                   "authorization", "accept", "x-kestrovan-cli-version"));
  // The whole ORG:APP:SECRET string is the token, although the first two parts also appear in the
  // path.
  EXPECT_EQ(request.header("authorization"), "Token " + kKey);
  EXPECT_EQ(request.header("accept"), "application/json");
  EXPECT_EQ(request.header("accept-encoding"), "gzip");
  // Has to be changed together with the version that the binary sends.
  EXPECT_EQ(request.header("x-kestrovan-cli-version"), "0.4.0");

  std::smatch match;
  // Kept in a variable because std::smatch holds iterators into the string it matched, so that
  // string must outlive the use of match[1] below.
  const std::string contentType = request.header("content-type");
  // regex_match must consume the whole header, so the boundary is exactly 60 lower-case hex digits
  // with nothing after it. The ASSERT guards the use of the captured boundary.
  ASSERT_TRUE(std::regex_match(contentType, match, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
      << contentType;
  const std::string boundary = match[1];
  // The boundary differs from request to request, so the expected body is built around the one
  // captured above. It ends with the closing boundary, "--" and one more line break, and its size
  // is also the expected Content-Length.
  const std::string expectedBody =
      "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"asset\"; filename=\"a \\\"b\\\".woff2\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n" + kWoff2 + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(request.body, expectedBody);
  EXPECT_EQ(request.header("content-length"), std::to_string(expectedBody.size()));
}

// Each font's file is read as it is sent; what arrives is the body laid out as ever, byte for
// byte, for fonts either side of libcurl's buffers (16 KiB over HTTP/2, 64 KiB over HTTP/1.1).
TEST_F(UploadTest, FontsOfAnySizeAreSentByteForByte) {
  std::map<std::string, std::string> fonts;
  // Each buffer size is tried one byte below, exactly at and one byte above: 16,384 is 16 KiB and
  // 65,536 is 64 KiB. The 17 bytes of kTtf are the smallest font, sent without filler, and 1 MiB
  // plus 7 takes many buffers and ends on a partly filled one.
  for (const std::size_t size :
       {kTtf.size(), std::size_t{16383}, std::size_t{16384}, std::size_t{16385}, std::size_t{65535}, std::size_t{65536},
        std::size_t{65537}, std::size_t{(1 << 20) + 7}}) {
    // The filler byte is the current length modulo 251, a pattern that does not line up with the
    // buffers: 16,384 leaves a remainder of 69 and 65,536 one of 25. A buffer sent twice, dropped
    // or swapped therefore shows up as a difference, which a constant filler would hide.
    std::string content = kTtf;
    while (content.size() < size) content.push_back(static_cast<char>(content.size() % 251));
    // Naming each file by its size gives the map a distinct key per font, and lets a request be
    // matched to its font by name instead of by order of arrival.
    const std::string name = std::to_string(size) + ".ttf";
    dir_.write("fonts/" + name, content);
    fonts[name] = content;
  }
  // The plain address covers HTTP/1.1 and the TLS one HTTP/2, which hand the body over in buffers
  // of different sizes.
  for (const std::string& host : {standIn().httpUrl("/"), standIn().httpsUrl("/")}) {
    SCOPED_TRACE(host);
    // Clears the requests of the previous pass, which would otherwise be counted again in this
    // one.
    standIn().reset();
    const ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_HOST", host}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), fonts.size());
    std::set<std::string> arrived;
    for (const SeenRequest& request : seen) {
      const std::string contentType = request.header("content-type");
      const std::string boundary = contentType.substr(contentType.find('=') + 1);
      // 10 is the length of the text filename=" so nameAt points at the first character of the
      // name. The names made above hold no quotes, so the next quote ends them.
      const std::size_t nameAt = request.body.find("filename=\"") + 10;
      const std::string name = request.body.substr(nameAt, request.body.find('"', nameAt) - nameAt);
      // Must come before fonts[name] is used: operator[] would insert an empty entry for an
      // unknown name and so change fonts.size(), which is compared after the loop.
      ASSERT_EQ(fonts.count(name), 1u) << name;
      const std::string expected =
          "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"asset\"; filename=\"" + name +
          "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + fonts[name] + "\r\n--" + boundary + "--\r\n";
      // Compared with == inside EXPECT_TRUE so that a failure prints the offset of the first
      // difference and not two bodies of up to a megabyte. The four-iterator form of std::mismatch
      // stops at the shorter body, so differing lengths are fine.
      EXPECT_TRUE(request.body == expected)
          << name << " differs from byte "
          << std::mismatch(request.body.begin(), request.body.end(), expected.begin(), expected.end()).first -
                 request.body.begin();
      EXPECT_EQ(request.header("content-length"), std::to_string(expected.size()));
      arrived.insert(name);
    }
    // The number of requests alone would accept one font sent twice and another left out. The set
    // drops duplicates, so it reaches the full size only if each name arrived.
    EXPECT_EQ(arrived.size(), fonts.size());
  }
}

TEST_F(UploadTest, HttpsUsesHttp2AndOneConnectionForAllFiles) {
  dir_.write("fonts/a.ttf", kTtf);
  dir_.write("fonts/b.woff", kWoff);
  dir_.write("fonts/c.woff2", kWoff2);
  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_HOST", standIn().httpsUrl("")}});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const SeenRequest& request : seen) {
    EXPECT_EQ(request.version, "2.0");
    EXPECT_EQ(request.path, "/v1/orgs/acme/apps/shop/replay-assets/");  // no trailing "/" on the host
    EXPECT_EQ(request.connection, seen[0].connection);
  }
  EXPECT_EQ(lines(result.out).size(), 3u);
}

// libcurl would append the TLS secrets that decrypt the Authorization header to this file.
TEST_F(UploadTest, SslKeyLogFileWritesNothing) {
  dir_.write("fonts/a.ttf", kTtf);
  // The path lies in the test's own temporary directory, where no such file exists before the run,
  // so finding one afterwards means the binary wrote it.
  const std::string keyLog = dir_.at("keys.log");
  // The host has to be the TLS one, as there are no TLS secrets to log over plain HTTP. The
  // request count below proves that a TLS connection was really made, without which the missing
  // file would mean nothing.
  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_HOST", standIn().httpsUrl("")}, {"SSLKEYLOGFILE", keyLog}});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(standIn().requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(keyLog));
}

// The name is copied into a header of the multipart part, where a raw line break would end that
// header and turn the rest of the name into another one. The carriage return must arrive as %0D
// and the line feed as %0A, with the rest of the name unchanged.
TEST_F(UploadTest, AFileNameWithALineBreakCannotAddPartHeaders) {
  dir_.write("fonts/evil\r\nX-Injected: 1.ttf", kTtf);
  ProcessResult result = upload({"fonts"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].body, HasSubstr("filename=\"evil%0D%0AX-Injected: 1.ttf\"\r\nContent-Type:"));
  EXPECT_EQ(seen[0].body.find("\r\nX-Injected"), std::string::npos);
}

TEST_F(UploadTest, ARetryableAnswerIsWaitedOnAndTriedAgain) {
  dir_.write("fonts/a.ttf", kTtf);
  // The scripted answers are given out in order, one per request: 503 to the first attempt, 201 to
  // the second.
  standIn().script({{.status = 503, .body = R"({"detail":"busy"})"}, {.status = 201, .body = okAnswer("u")}});
  ProcessResult result = upload({"fonts"});

  EXPECT_EQ(result.exitCode, 0) << result.err;
  // A single line is expected: the 503 that was retried leaves no event of its own.
  EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(cachedLine("fonts/a.ttf", "u")));
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  // A lower bound only, since a slow machine may take longer. It proves that the second attempt
  // did not follow at once.
  EXPECT_GE(took_, std::chrono::seconds(1));
  // Each attempt carries the whole file under a boundary of its own.
  EXPECT_NE(seen[0].header("content-type"), seen[1].header("content-type"));
  EXPECT_THAT(seen[1].body, HasSubstr(kTtf));
}

// All three attempts are used up here, on three different retryable statuses. The event is then
// built from the last answer, whose "detail" text is reported as response_error.
TEST_F(UploadTest, ThreeRetryableAnswersCostThreeWaitsAndTheThirdAnswerIsRead) {
  dir_.write("fonts/a.ttf", kTtf);
  standIn().script({{.status = 429, .body = "{}"},
                    {.status = 502, .body = "{}"},
                    {.status = 504, .body = R"({"detail":"gateway timeout"})"}});
  ProcessResult result = upload({"fonts"});

  EXPECT_EQ(standIn().requests().size(), 3u);
  // Waits of 1, 2 and 4 seconds add up to 7. The first two alone would give 3, so the bound also
  // covers a wait after the third answer, although no fourth request follows it.
  EXPECT_GE(took_, std::chrono::seconds(7));
  EXPECT_THAT(
      lines(withoutTimes(result.out)),
      ElementsAre(
          R"({"level":"error","filepath":"fonts/a.ttf","response_error":"gateway timeout","time":"T","message":"Error in upload request"})"));
  EXPECT_EQ(result.err, failureReport("1 of 1 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);
}

// The cause names what could not be reached: the service, or the proxy on the way to it.
TEST_F(UploadTest, ARefusedConnectionIsReportedAfterOneAttempt) {
  dir_.write("fonts/a.ttf", kTtf);
  // Nothing listens on this port, so connecting to it is refused at once. The same address serves
  // as the API host in one case and as the proxy in the other.
  const std::string closed = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  const std::string path = "/v1/orgs/acme/apps/shop/replay-assets/";
  struct Case {
    std::string label;
    std::map<std::string, std::string> env;
    std::string url;
    std::string cause;
  };
  const Case cases[] = {
      {"the service",
       {{"KESTROVAN_API_HOST", "http://" + closed + "/"}},
       "http://" + closed + "/" + path,
       "dial tcp " + closed + ": connect: connection refused"},
      {"the proxy",
       {{"HTTP_PROXY", "http://" + closed}},
       standIn().httpUrl("/") + path,
       "proxyconnect tcp: dial tcp " + closed + ": connect: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessResult result = upload({"fonts"}, c.env);
    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(R"({"level":"error","error":"Post \")" + c.url + R"(\": )" + c.cause +
                            R"(","filepath":"fonts/a.ttf","time":"T","message":"Error requesting asset upload"})"));
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

// The key goes to no host that the API host does not name, and no password is printed. With
// the stand-in as proxy for every host but 127.0.0.1, a request that libcurl sent to a host it
// guessed would be seen there.
TEST_F(UploadTest, TheKeyGoesNowhereUnnamedAndNoPasswordIsPrinted) {
  dir_.write("fonts/a.ttf", kTtf);
  const std::string closed = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  const std::string path = "/v1/orgs/acme/apps/shop/replay-assets/";
  struct Case {
    std::string apiHost;
    std::string error;
    std::string message;
  };
  const Case cases[] = {
      {"http://", R"(Post \"http:///v1/orgs/acme/apps/shop/replay-assets/\": http: no Host in request URL)",
       "Error requesting asset upload"},
      // libcurl's parser refuses an empty host after user information, so the request is never made.
      {"http://bob:hunter2@/", R"(parse \"http://bob:***@//v1/orgs/acme/apps/shop/replay-assets/\": )",
       "Error generating upload request"},
      {"http://bob:hunter2@" + closed + "/",
       R"(Post \"http://bob:***@)" + closed + "/" + path + R"(\": dial tcp )" + closed +
           ": connect: connection refused",
       "Error requesting asset upload"},
      {"http://bob:hunter2@" + closed + ":x/", R"(parse \"http://bob:***@)" + closed + ":x/" + path + R"(\": )",
       "Error generating upload request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apiHost);
    standIn().reset();
    ProcessResult result =
        upload({"fonts"},
               {{"KESTROVAN_API_HOST", c.apiHost}, {"HTTP_PROXY", standIn().httpUrl("")}, {"NO_PROXY", "127.0.0.1"}});
    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    ASSERT_EQ(logged.size(), 1u) << result.out;
    // The line is checked from both ends, as the "parse" cases leave the parser's own reason open.
    // Here the text must start the line, and the next check ties the file, the time and the
    // message to its end.
    EXPECT_THAT(logged[0], HasSubstr(R"({"level":"error","error":")" + c.error));
    EXPECT_THAT(logged[0], HasSubstr(R"(","filepath":"fonts/a.ttf","time":"T","message":")" + c.message + "\"}"));
    // Both streams are searched, because the summary on standard error could repeat the URL as
    // well.
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("hunter2")));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(standIn().requests().size(), 0u);
  }
}

// The endpoint goes out as a standard URL parser sends it: a space in a slug or in the host's
// path as "%20", the bytes a path may not hold escaped in upper-case hex, a password holding "@"
// ended at the last one.
TEST_F(UploadTest, TheEndpointIsSentAsAStandardParserSendsIt) {
  dir_.write("fonts/a.ttf", kTtf);
  struct Case {
    std::map<std::string, std::string> env;
    std::string path;
  };
  const Case cases[] = {
      {{{"KESTROVAN_API_KEY", "acme corp:my shop:s3cret"}}, "//v1/orgs/acme%20corp/apps/my%20shop/replay-assets/"},
      {{{"KESTROVAN_API_HOST", standIn().httpUrl("/base dir")}}, "/base%20dir/v1/orgs/acme/apps/shop/replay-assets/"},
      {{{"KESTROVAN_API_KEY", "a\"<>{}|^`\\b:caf\xc3\xa9:s3cret"}},
       "//v1/orgs/a%22%3C%3E%7B%7D%7C%5E%60%5Cb/apps/caf%C3%A9/replay-assets/"},
      {{{"KESTROVAN_API_HOST", "http://bob:p@ss@127.0.0.1:" + std::to_string(standIn().httpPort()) + "/"}},
       "//v1/orgs/acme/apps/shop/replay-assets/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    standIn().reset();
    // The stand-in's own handler compares slugs undecoded; the path as sent is what counts here.
    standIn().script({{.status = 201, .body = okAnswer("u")}});
    ProcessResult result = upload({"fonts"}, c.env);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(cachedLine("fonts/a.ttf", "u")));
    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, c.path);
  }
}

// An endpoint a standard URL parser refuses is refused before anything is sent, the URL named:
// an invalid percent-escape (not "%" and two hex digits, or in the host one of an ASCII byte)
// and a control byte anywhere. So is a host name that is not ASCII, which either build's libcurl
// would treat its own way.
TEST_F(UploadTest, AnEndpointAStandardParserRefusesStopsTheUploadUnsent) {
  dir_.write("fonts/a.ttf", kTtf);
  const std::string port = std::to_string(standIn().httpPort());
  const std::string nonAscii = R"(: write the name in its ASCII (xn--) form)";
  const std::string utf8Host = "b\u00fccher.localhost:" + port;
  const std::string escapedHost = "b%C3%BCcher.localhost:" + port;
  struct Case {
    std::string host;
    std::string shownHost;  // as the log line quotes it
    std::string reason;     // as the log line quotes it
  };
  // Control characters are quoted twice on their way into the log line: the error text writes a
  // tab as \t, and JSON then doubles the backslash. This is why shownHost holds two backslashes in
  // a raw string.
  const Case cases[] = {
      {standIn().httpUrl("/%zz"), standIn().httpUrl("/%zz"), R"(invalid URL escape \"%zz\")"},
      {"http://%31%32%37.0.0.1:" + port, "http://%31%32%37.0.0.1:" + port, R"(invalid URL escape \"%31\")"},
      {standIn().httpUrl("/\t"), standIn().httpUrl(R"(/\\t)"), "net/url: invalid control character in URL"},
      {"http://127.0.0.1:" + port + "\r\n", "http://127.0.0.1:" + port + R"(\\r\\n)",
       "net/url: invalid control character in URL"},
      {"http://" + utf8Host, "http://" + utf8Host, R"(non-ASCII host \")" + utf8Host + R"(\")" + nonAscii},
      {"http://" + escapedHost, "http://" + escapedHost, R"(non-ASCII host \")" + escapedHost + R"(\")" + nonAscii},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // No reset is needed between these runs, since the check after the loop wants no request from
    // any of them.
    ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_HOST", c.host}});
    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(R"({"level":"error","error":"parse \")" + c.shownHost +
                            R"(/v1/orgs/acme/apps/shop/replay-assets/\": )" + c.reason +
                            R"(",)"
                            R"("filepath":"fonts/a.ttf","time":"T","message":"Error generating upload request"})"));
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

// `count` headers of `size` bytes each, every one with its own name.
std::vector<std::pair<std::string, std::string>> manyHeaders(int count, std::size_t size) {
  std::vector<std::pair<std::string, std::string>> headers;
  // For the "hugeHead" case, 64 headers of 16 KiB hold 64 × 16,384 = 1,048,576 bytes of values. No
  // single line is much longer than 16 KiB, so it is their sum that is too large, unlike in
  // "hugeHeaderLine", where one value has that size.
  for (int i = 0; i < count; ++i) headers.emplace_back("X-Many-" + std::to_string(i), std::string(size, 'm'));
  return headers;
}

// One row of the table below, filled in by position, so the order of the fields matters.
// tookAtLeast comes last and has a default, which lets rows that do not test timing leave it out.
struct AnswerCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and made of letters,
  // digits and underscores.
  std::string label;
  ScriptedAnswer answer;
  ::testing::Matcher<const std::string&> logged;  // the one line, with the time replaced by "T"
  // Also decides what standard error must hold: nothing for 0, the failure report otherwise.
  int exitCode;
  // The run lasts at least this long: the answer was waited for, however late.
  std::chrono::milliseconds tookAtLeast{0};
};

class UploadAnswerTest : public UploadTest, public ::testing::WithParamInterface<AnswerCase> {};

// One file, one answer, one request: none of these answers is tried again.
TEST_P(UploadAnswerTest, EachKindOfAnswerGivesItsEvent) {
  const AnswerCase& c = GetParam();
  dir_.write("fonts/a.ttf", kTtf);
  standIn().script({c.answer});
  ProcessResult result = upload({"fonts"});
  EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(c.logged));
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.err, c.exitCode == 0 ? "" : failureReport("1 of 1 asset uploads failed"));
  EXPECT_EQ(standIn().requests().size(), 1u);
  EXPECT_GE(took_, c.tookAtLeast);
}

// The tail of an event, starting with the comma after the "error" field, so that rows can put
// their own error text in front. "answerCutShort" looks for the tail alone and leaves that text
// open.
const std::string kReadFailed = R"(,"filepath":"fonts/a.ttf","time":"T","message":"Error reading post response"})";

const std::string kMissing =
    R"(,"filepath":"fonts/a.ttf","time":"T","message":"Response body missing expected field 'error' or 'cached_asset_url'"})";

// The body decides the outcome, not the status: a 400 with a cached_asset_url succeeds, and a 200
// without one fails. If "error" is there too, as in "serviceError", it wins over the URL. Statuses
// that are retried do not belong in this table, because the test expects exactly one request.
INSTANTIATE_TEST_SUITE_P(
    Answers, UploadAnswerTest,
    ::testing::Values(
        AnswerCase{"urlFromAnyStatus",
                   {.status = 400, .body = okAnswer("https://cdn/x")},
                   cachedLine("fonts/a.ttf", "https://cdn/x"),
                   0},
        // Transfer-Encoding overrides the Content-Length, which must not fail the answer as too large.
        AnswerCase{"staleLengthBesideChunked",
                   {.status = 201, .body = okAnswer("https://u/x"), .staleLength = 100'000'000},
                   cachedLine("fonts/a.ttf", "https://u/x"),
                   0},
        AnswerCase{"emptyUrlStillLogged", {.status = 201, .body = okAnswer("")}, cachedLine("fonts/a.ttf", ""), 0},
        AnswerCase{
            "gzipAnswer", {.status = 201, .body = okAnswer("z"), .gzip = true}, cachedLine("fonts/a.ttf", "z"), 0},
        AnswerCase{
            "serviceError",
            {.status = 401, .body = R"({"error":"bad token","cached_asset_url":"u"})"},
            R"({"level":"error","filepath":"fonts/a.ttf","response_error":"bad token","time":"T","message":"Error in upload request"})",
            1},
        AnswerCase{"unexpectedObject",
                   {.status = 200, .body = R"({"b":{"y":1,"x":"<"},"a":null})"},
                   R"({"level":"error","response_body":{"a":null,"b":{"x":"\u003c","y":1}})" + kMissing,
                   1},
        AnswerCase{
            "notAnObject",
            {.status = 200, .body = "[\"x\"]"},
            R"({"level":"error","error":"cannot unmarshal array into an object","filepath":"fonts/a.ttf","response_body":"[\"x\"]","time":"T","message":"Error unmarshalling post response"})",
            1},
        AnswerCase{
            "emptyBody",
            {.status = 200, .body = ""},
            R"({"level":"error","error":"unexpected end of JSON input","filepath":"fonts/a.ttf","response_body":"","time":"T","message":"Error unmarshalling post response"})",
            1},
        AnswerCase{"slowAnswerWaitedFor",
                   {.status = 201, .body = okAnswer("slow"), .delayMs = 3000},
                   cachedLine("fonts/a.ttf", "slow"),
                   0,
                   std::chrono::seconds(3)},
        AnswerCase{"answerCutShort",
                   {.status = 201, .body = std::string(8192, ' ') + okAnswer("u"), .closeMidAnswer = true},
                   HasSubstr(kReadFailed),
                   1},
        // A complete message whose gzip stream breaks off: with its checksum and length missing,
        // its length alone (the JSON inside is whole, but unverified), or inside the compressed data.
        AnswerCase{"gzipTrailerMissing",
                   {.status = 201, .body = okAnswer("u"), .gzipDropTail = 8},
                   R"({"level":"error","error":"unexpected EOF")" + kReadFailed,
                   1},
        AnswerCase{"gzipLengthMissing",
                   {.status = 201, .body = okAnswer("u"), .gzipDropTail = 4},
                   R"({"level":"error","error":"unexpected EOF")" + kReadFailed,
                   1},
        AnswerCase{"gzipCutInsideTheData",
                   {.status = 201, .body = okAnswer("u"), .gzipDropTail = 20},
                   R"({"level":"error","error":"unexpected EOF")" + kReadFailed,
                   1},
        // Longer than libcurl keeps: one header line, and a head of many lines.
        AnswerCase{
            "hugeHeaderLine",
            {.status = 201, .body = okAnswer("u"), .headers = {{"X-Big", std::string(1 << 20, 'a')}}},
            HasSubstr(
                R"(\": answer header too large","filepath":"fonts/a.ttf","time":"T","message":"Error requesting asset upload"})"),
            1},
        AnswerCase{
            "hugeHead",
            {.status = 201, .body = okAnswer("u"), .headers = manyHeaders(64, 16 << 10)},
            HasSubstr(
                R"(\": answer header too large","filepath":"fonts/a.ttf","time":"T","message":"Error requesting asset upload"})"),
            1},
        AnswerCase{"gzipThatIsNotGzip",
                   {.status = 201, .body = okAnswer("u"), .headers = {{"Content-Encoding", "gzip"}}},
                   R"({"level":"error","error":"gzip: incorrect header check")" + kReadFailed,
                   1}),
    [](const auto& testInfo) { return testInfo.param.label; });

// A failed upload does not stop those after it, but it does make the whole run fail. Answers are
// scripted by order of arrival, so the test relies on files being sent one at a time, deepest
// directory first: the 400 meets b.otf because a.ttf went before it.
TEST_F(UploadTest, OnlyTheSecondOfThreeFailing) {
  dir_.write("fonts/one/two/a.ttf", kTtf);
  dir_.write("fonts/one/b.otf", kOtf);
  dir_.write("fonts/c.woff", kWoff);
  standIn().script({{.status = 201, .body = okAnswer("u1")},
                    {.status = 400, .body = R"({"error":"not a font"})"},
                    {.status = 201, .body = okAnswer("u3")}});
  ProcessResult result = upload({"fonts"});
  EXPECT_THAT(
      lines(withoutTimes(result.out)),
      ElementsAre(
          cachedLine("fonts/one/two/a.ttf", "u1"),
          R"({"level":"error","filepath":"fonts/one/b.otf","response_error":"not a font","time":"T","message":"Error in upload request"})",
          cachedLine("fonts/c.woff", "u3")));
  EXPECT_EQ(result.err, failureReport("1 of 3 asset uploads failed"));
  EXPECT_EQ(result.exitCode, 1);
}

TEST_F(UploadTest, ARegularFileAmongTheDirectoriesStopsEverything) {
  dir_.write("fonts/a.ttf", kTtf);
  dir_.write("more/b.ttf", kTtf);
  // The bad argument stands between two good directories. No request may be seen even for "fonts",
  // so the arguments have to be checked and collected in full before the first upload starts.
  ProcessResult result = upload({"fonts", "more/b.ttf", "more"});
  EXPECT_THAT(
      lines(withoutTimes(result.out)),
      ElementsAre(
          R"({"level":"error","error":"specified path is not a directory: more/b.ttf","time":"T","message":"Error occurred while collecting asset file paths"})"));
  EXPECT_EQ(result.err, failureReport("specified path is not a directory: more/b.ttf"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(standIn().requests().empty());
}

TEST_F(UploadTest, NoFontsMeansNothingToDoAndSuccess) {
  dir_.write("fonts/readme.txt", "hello");
  // "missing" is never created. A directory that does not exist is passed over here without an
  // event, unlike a regular file given as a directory, which stops the run.
  ProcessResult result = upload({"fonts", "missing"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
}

// The summary says how to set the key, and shows none of what was given.
TEST_F(UploadTest, MalformedKeysUploadNothing) {
  dir_.write("fonts/a.ttf", kTtf);
  // Two parts are too few and four are too many, so a secret cannot itself contain a colon.
  for (const std::string key : {"acme:shop", "acme:shop:s3cret:extra", ""}) {
    SCOPED_TRACE(key);
    ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_KEY", key}});
    EXPECT_THAT(lines(withoutTimes(result.out)),
                ElementsAre(R"({"level":"error","time":"T","message":"invalid apiKey"})"));
    EXPECT_EQ(result.err, failureReport("invalid apiKey: set KESTROVAN_API_KEY (or --apiKey) to ORG:APP:SECRET"));
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

// The key "::x" has its three parts, two of them empty. The empty slugs stay in the path as double
// slashes, which must not be collapsed on the way.
TEST_F(UploadTest, EmptySlugsAreWellFormedAndSentAsTyped) {
  dir_.write("fonts/a.ttf", kTtf);
  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_KEY", "::x"}});
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "//v1/orgs//apps//replay-assets/");
  EXPECT_EQ(seen[0].header("authorization"), "Token ::x");
  EXPECT_EQ(result.exitCode, 1);  // the stand-in refuses the key
}

TEST_F(UploadTest, TheKeyFlagCountsBeforeOrAfterTheCommandName) {
  dir_.write("fonts/a.ttf", kTtf);
  // Built by hand because uploadOptions() sets KESTROVAN_API_KEY, and here the key must come from
  // the flag alone. The variable is also unset, in case the environment running the tests has one.
  ProcessOptions options;
  options.cwd = dir_.path().string();
  options.unsetEnv = {"KESTROVAN_API_KEY", "HTTP_PROXY", "http_proxy"};
  options.setEnv = {{"KESTROVAN_API_HOST", standIn().httpUrl("/")}};
  // The short flag is tried before the command name and the long one after the directory; both
  // must lead to the same Authorization header.
  for (const auto& args : {std::vector<std::string>{"-k", "org:app:one", "asset_upload", "fonts"},
                           std::vector<std::string>{"asset_upload", "fonts", "--apiKey", "org:app:one"}}) {
    standIn().reset();
    ProcessResult result = runCli(args, options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("authorization"), "Token org:app:one");
  }
}

TEST_F(UploadTest, AKeyWithALineBreakIsRefusedBeforeAnythingIsSent) {
  dir_.write("fonts/a.ttf", kTtf);
  // The text after the line break has no colon, so the key still splits into three parts and
  // passes the check of its form. Written as "X-Evil: 1" it would have four parts and end as
  // "invalid apiKey", never reaching the header check meant here.
  ProcessResult result = upload({"fonts"}, {{"KESTROVAN_API_KEY", "acme:shop:x\r\nX-Evil 1"}});
  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  ASSERT_EQ(logged.size(), 1u);
  // The error names the header but not its value, since the value is the key.
  EXPECT_THAT(logged[0], HasSubstr(R"(invalid header field value for \"Authorization\")"));
  EXPECT_THAT(logged[0], HasSubstr(R"("message":"Error requesting asset upload")"));
  EXPECT_EQ(logged[0].find("X-Evil"), std::string::npos) << "the key must not be logged";
  EXPECT_TRUE(standIn().requests().empty());
  EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
}  // namespace kestrovan::testing
