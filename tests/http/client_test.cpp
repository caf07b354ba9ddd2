// The client against real servers on loopback: the stand-in (HTTP, HTTPS with HTTP/2 under
// a test CA) and tinyproxy.

#include "http/client.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "http/transfer_loop.h"
#include "loopback.h"
#include "posix/open_regular.h"
#include "process.h"
#include "send_and_wait.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace kestrovan::http {
namespace {

using kestrovan::testing::freeLoopbackPort;
using kestrovan::testing::MuteServer;
using kestrovan::testing::postAndWait;
using kestrovan::testing::ScriptedAnswer;
using kestrovan::testing::SeenRequest;
using kestrovan::testing::sendAndWait;
using kestrovan::testing::SilentListener;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;
using kestrovan::testing::Tinyproxy;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::vector<Header> kUploadHeaders = {
    {"Content-Type", "multipart/form-data; boundary=0123abcd"},
    {"Authorization", "Token org:app:secret"},
    {"Accept", "application/json"},
    {"X-Kestrovan-Cli-Version", "0.2.0"},
};

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn_ = std::make_unique<StandIn>(); }
  static void TearDownTestSuite() { standIn_.reset(); }
  void SetUp() override { standIn_->reset(); }

  static const StandIn& standIn() { return *standIn_; }

  // The settings every upload uses, trusting the test CA and free of the machine's proxies.
  static ClientSettings trusting() {
    ClientSettings settings;
    settings.userAgent = "kestrovan-cli/test";
    settings.caFile = standIn_->caFile();
    return settings;
  }

  static std::string uploadPath() { return "//v1/orgs/org/apps/app/replay-assets/"; }

 private:
  static inline std::unique_ptr<StandIn> standIn_;
};

TEST_F(ClientTest, TrustsTheTestCaOnlyWhenTold) {
  const std::string url = standIn().httpsUrl("/tls");
  standIn().script({{.status = 200, .body = "fine"}});
  Result<Response> trusted = postAndWait(Client(trusting()), url, kUploadHeaders, "x");
  ASSERT_TRUE(trusted) << trusted.error().text();
  EXPECT_EQ(trusted->body, "fine");

  standIn().reset();
  ClientSettings systemRoots = trusting();
  systemRoots.caFile.clear();
  Result<Response> refused = postAndWait(Client(systemRoots), url, kUploadHeaders, "x");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().text(), StartsWith("Post \"" + url + "\": tls: failed to verify certificate: "));
  EXPECT_TRUE(standIn().requests().empty());
}

TEST_F(ClientTest, ReadsTrustedRootsFromTheEnvironment) {
  setenv("SSL_CERT_FILE", standIn().caFile().c_str(), 1);
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"})
    unsetenv(name);
  Result<Response> answer = postAndWait(Client(ClientSettings::fromEnvironment("kestrovan-cli/test")),
                                        standIn().httpsUrl("/env"), kUploadHeaders, "x");
  unsetenv("SSL_CERT_FILE");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->httpVersion, "2");
}

// A trust setting libcurl will not take must stop the request, not leave the system's roots in
// force: libcurl refuses a text option longer than 8,000,000 bytes, whatever it names.
TEST_F(ClientTest, ATrustSettingLibcurlRefusesStopsTheRequest) {
  const std::string tooLong(8'000'001, 'a');
  struct Case {
    std::string option;
    ClientSettings settings;
  };
  ClientSettings file = trusting();
  file.caFile = "/" + tooLong;
  ClientSettings dir = trusting();
  dir.caDir = "/" + tooLong;
  for (const Case& c : {Case{"CURLOPT_CAINFO", file}, Case{"CURLOPT_CAPATH", dir}}) {
    const std::string url = standIn().httpsUrl("/option");
    Result<Response> answer = postAndWait(Client(c.settings), url, kUploadHeaders, "x");
    ASSERT_FALSE(answer) << c.option;
    EXPECT_EQ(answer.error().text(), "Post \"" + url + "\": could not set libcurl option " + c.option + ": " +
                                         curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));
  }
  EXPECT_TRUE(standIn().requests().empty());
}

TEST_F(ClientTest, TrustsACaDirectoryBesideTheSystemRoots) {
  // A directory in OpenSSL's layout: the certificate under its subject hash.
  const auto hash = kestrovan::testing::runProcess({"openssl", "x509", "-hash", "-noout", "-in", standIn().caFile()});
  ASSERT_EQ(hash.exitCode, 0) << hash.err;
  const kestrovan::testing::TempDir dir;
  std::ifstream ca(standIn().caFile());
  dir.write(hash.out.substr(0, hash.out.find('\n')) + ".0", std::string(std::istreambuf_iterator<char>(ca), {}));
  ClientSettings settings = trusting();
  settings.caFile.clear();
  settings.caDir = dir.path().string();
  Result<Response> answer = postAndWait(Client(settings), standIn().httpsUrl("/dir"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
}

TEST_F(ClientTest, NegotiatesHttp2OverTlsAndHttp11OverPlainHttp) {
  Result<Response> overTls = postAndWait(Client(trusting()), standIn().httpsUrl("/h2"), kUploadHeaders, "x");
  Result<Response> plain = postAndWait(Client(trusting()), standIn().httpUrl("/h1"), kUploadHeaders, "x");
  ASSERT_TRUE(overTls) << overTls.error().text();
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_EQ(overTls->httpVersion, "2");
  EXPECT_EQ(plain->httpVersion, "1.1");
  const auto seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].version, "2.0");
  EXPECT_EQ(seen[1].version, "1.1");
}

TEST_F(ClientTest, FreshClientsReuseOneConnectionPerServer) {
  constexpr int kRequests = 20;
  for (int i = 0; i < kRequests; ++i) {
    // A new client for every request, as every upload attempt makes one.
    ASSERT_TRUE(postAndWait(Client(trusting()), standIn().httpsUrl("/tls"), kUploadHeaders, "x"));
    ASSERT_TRUE(postAndWait(Client(trusting()), standIn().httpUrl("/plain"), kUploadHeaders, "x"));
  }
  std::set<int> tls;
  std::set<int> plain;
  for (const SeenRequest& request : standIn().requests())
    (request.path == "/tls" ? tls : plain).insert(request.connection);
  EXPECT_EQ(tls.size(), 1u);
  EXPECT_EQ(plain.size(), 1u);
}

TEST_F(ClientTest, TheServiceSeesOnlyTheListedHeaders) {
  // A body large enough that libcurl would otherwise ask for "100-continue".
  const std::string body(2 * 1024 * 1024, 'f');
  const Client client(trusting());
  ASSERT_TRUE(postAndWait(client, standIn().httpUrl("/h1"), kUploadHeaders, body));
  ASSERT_TRUE(postAndWait(client, standIn().httpsUrl("/h2"), kUploadHeaders, body));
  const std::set<std::string> callers = {"content-type", "authorization", "accept", "x-kestrovan-cli-version"};
  const auto seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& request : seen) {
    SCOPED_TRACE(request.version);
    std::set<std::string> want = callers;
    want.insert({"user-agent", "content-length", "accept-encoding"});
    if (request.version == "1.1") want.insert("host");
    const auto names = request.headerNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), want);
    EXPECT_EQ(names.size(), want.size()) << "a header was sent twice";
    EXPECT_EQ(request.header("content-length"), std::to_string(body.size()));
    EXPECT_EQ(request.header("accept-encoding"), "gzip");
    EXPECT_EQ(request.header("authorization"), "Token org:app:secret");
    EXPECT_EQ(request.header("user-agent"), "kestrovan-cli/test");
    EXPECT_EQ(request.body, body);
  }
  EXPECT_EQ(seen[1].header(":authority"), "127.0.0.1:" + std::to_string(standIn().httpsPort()));
}

TEST_F(ClientTest, SendsThePathUnchangedAndUploadsToTheStandIn) {
  const std::string body =
      "--0123abcd\r\nContent-Disposition: form-data; name=\"asset\"; filename=\"a.woff2\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\nwOF2font\r\n--0123abcd--\r\n";
  Result<Response> answer = postAndWait(Client(trusting()), standIn().httpsUrl(uploadPath()), kUploadHeaders, body);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 201);
  EXPECT_THAT(answer->body, HasSubstr("\"cached_asset_url\":\"https://127.0.0.1:"));
  EXPECT_EQ(standIn().requests().at(0).path, uploadPath());
}

TEST_F(ClientTest, TheStandInChecksTheTokenAndTheBodyAndServesWhatItStored) {
  const auto part = [](const std::string& name, const std::string& content) {
    return "--0123abcd\r\nContent-Disposition: form-data; name=\"" + name +
           "\"; filename=\"a.ttf\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           content + "\r\n";
  };
  struct Case {
    const char* token;
    std::string body;
    long status;
  };
  const Case cases[] = {
      {"Token org:app:secret", part("asset", "font bytes") + "--0123abcd--\r\n", 201},
      {"Token org:other:secret", part("asset", "x") + "--0123abcd--\r\n", 401},
      {"Token org:app", part("asset", "x") + "--0123abcd--\r\n", 401},
      {"Bearer org:app:secret", part("asset", "x") + "--0123abcd--\r\n", 401},
      {"Token org:app:secret", part("file", "x") + "--0123abcd--\r\n", 400},
      {"Token org:app:secret", part("asset", "x") + part("asset", "y") + "--0123abcd--\r\n", 400},
      {"Token org:app:secret", "", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token + (" " + c.body));
    std::vector<Header> headers = kUploadHeaders;
    headers[1].value = c.token;
    Result<Response> answer = postAndWait(Client(trusting()), standIn().httpsUrl(uploadPath()), headers, c.body);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->status, c.status);
    const std::string member = c.status == 201 ? "\"cached_asset_url\":\"" : "\"error\":\"";
    ASSERT_THAT(answer->body, HasSubstr(member));
    if (c.status != 201) continue;
    const size_t start = answer->body.find(member) + member.size();
    const std::string url = answer->body.substr(start, answer->body.find('"', start) - start);
    Result<Response> stored = sendAndWait(Client(trusting()), {.method = "GET", .url = url, .headers = {}, .body = {}});
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(stored->body, "font bytes");
  }
}

TEST_F(ClientTest, DecodesAGzipAnswer) {
  standIn().script({{.status = 200, .body = "{\"cached_asset_url\":\"u\"}", .gzip = true}});
  Result<Response> answer = postAndWait(Client(trusting()), standIn().httpsUrl("/gz"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "{\"cached_asset_url\":\"u\"}");
  EXPECT_FALSE(findHeader(answer->headers, "Content-Encoding"));
}

TEST_F(ClientTest, RedirectsKeepOrDropTheBodyByStatus) {
  struct Case {
    int status;
    const char* method;
    bool keepsBody;
  };
  for (const Case c : {Case{301, "GET", false}, Case{302, "GET", false}, Case{303, "GET", false},
                       Case{307, "POST", true}, Case{308, "POST", true}}) {
    SCOPED_TRACE(c.status);
    standIn().reset();
    standIn().script({{.status = c.status, .location = "/second"}, {.status = 200, .body = "done"}});
    Result<Response> answer = postAndWait(Client(trusting()), standIn().httpsUrl("/first"), kUploadHeaders, "the body");
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->body, "done");
    EXPECT_EQ(answer->url, standIn().httpsUrl("/second"));
    const auto seen = standIn().requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].path, "/second");
    EXPECT_EQ(seen[1].method, c.method);
    EXPECT_EQ(seen[1].body, c.keepsBody ? "the body" : "");
    EXPECT_EQ(seen[1].hasHeader("content-type"), c.keepsBody);
    EXPECT_EQ(seen[1].hasHeader("content-length"), c.keepsBody);
    EXPECT_EQ(seen[1].header("authorization"), "Token org:app:secret");
    EXPECT_EQ(seen[1].header("accept"), "application/json");
  }
}

// A body with a file's bytes between two pieces held in memory, the file open as `file`.
Request fileBodyRequest(const std::string& url, const posix::RegularFile& file, const std::string& path,
                        std::uint64_t statedSize) {
  return Request{.method = "POST",
                 .url = url,
                 .headers = kUploadHeaders,
                 .body = "before the file\r\n",
                 .file = FileContent{.fd = file.fd.get(), .size = statedSize, .path = path},
                 .bodyEnd = "\r\nafter it"};
}

// Bytes that show where each came from: a piece sent twice or left out is seen.
std::string numberedBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// The file is read as it is sent, and what arrives is the body byte for byte, whatever its size:
// none, and either side of libcurl's buffers (16 KiB, 64 KiB), over HTTP/1.1 and HTTP/2.
TEST_F(ClientTest, AFileInTheBodyArrivesByteForByteWhateverItsSize) {
  TempDir dir;
  const Client client(trusting());
  for (const std::size_t size : {0, 1, 16383, 16384, 16385, 65535, 65536, 65537, (1 << 20) + 7}) {
    const std::string content = numberedBytes(size);
    const std::string path = dir.write("file" + std::to_string(size), content);
    const Result<posix::RegularFile> file = posix::openRegularFile(path);
    ASSERT_TRUE(file);
    for (const std::string& url : {standIn().httpUrl("/h1"), standIn().httpsUrl("/h2")}) {
      SCOPED_TRACE(url + " " + std::to_string(size));
      standIn().reset();
      const Result<Response> answer = sendAndWait(client, fileBodyRequest(url, *file, path, size));
      ASSERT_TRUE(answer) << answer.error().text();
      const std::vector<SeenRequest> seen = standIn().requests();
      ASSERT_EQ(seen.size(), 1u);
      const std::string expected = "before the file\r\n" + content + "\r\nafter it";
      EXPECT_EQ(seen[0].header("content-length"), std::to_string(expected.size()));
      EXPECT_TRUE(seen[0].body == expected)
          << "the body differs from byte "
          << std::mismatch(seen[0].body.begin(), seen[0].body.end(), expected.begin(), expected.end()).first -
                 seen[0].body.begin();
    }
  }
}

// A 307 sends the body again: the file is read again from its first byte.
TEST_F(ClientTest, AFileInTheBodyIsSentWholeAgainAfterA307) {
  TempDir dir;
  const std::string content = numberedBytes(200'000);
  const std::string path = dir.write("file", content);
  const Result<posix::RegularFile> file = posix::openRegularFile(path);
  ASSERT_TRUE(file);
  standIn().script({{.status = 307, .location = "/second"}, {.status = 200, .body = "done"}});
  const Result<Response> answer =
      sendAndWait(Client(trusting()), fileBodyRequest(standIn().httpUrl("/first"), *file, path, content.size()));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "done");
  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& request : seen) EXPECT_TRUE(request.body == "before the file\r\n" + content + "\r\nafter it");
}

// A file that is not of the size the request was made with when it is read has changed while it
// was being sent: the send fails, saying so, and no answer to a body cut short or run over is taken.
TEST_F(ClientTest, AFileThatChangesSizeWhileSentFailsTheSend) {
  TempDir dir;
  const std::string content = numberedBytes(300'000);
  const std::string path = dir.write("file", content);
  const Result<posix::RegularFile> file = posix::openRegularFile(path);
  ASSERT_TRUE(file);
  struct Case {
    std::string label;
    std::uint64_t statedSize;
  };
  for (const Case& c : {Case{"grown by a byte", content.size() - 1}, Case{"grown from nothing", 0},
                        Case{"shrunk by a byte", content.size() + 1}, Case{"shrunk to a third", content.size() * 3}}) {
    for (const std::string& url : {standIn().httpUrl("/h1"), standIn().httpsUrl("/h2")}) {
      SCOPED_TRACE(c.label + " " + url);
      const Result<Response> answer = sendAndWait(Client(trusting()), fileBodyRequest(url, *file, path, c.statedSize));
      ASSERT_FALSE(answer) << "answered " << answer->status;
      EXPECT_EQ(answer.error().text(), "read " + path + ": file changed size while it was being sent");
      EXPECT_TRUE(answer.error().is(ErrBodyUnread));
    }
  }
}

TEST_F(ClientTest, AuthorizationDoesNotFollowToAnotherHostOrDownToHttp) {
  standIn().script({{.status = 307, .location = standIn().httpsUrl("/other-host", "localhost")},
                    {.status = 307, .location = standIn().httpsUrl("/back")},
                    {.status = 200}});
  ASSERT_TRUE(postAndWait(Client(trusting()), standIn().httpsUrl("/first"), kUploadHeaders, "x"));
  auto seen = standIn().requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].hasHeader("authorization"));
  EXPECT_FALSE(seen[1].hasHeader("authorization"));
  // Once dropped it stays dropped, even back on the first host.
  EXPECT_FALSE(seen[2].hasHeader("authorization"));

  standIn().reset();
  standIn().script({{.status = 308, .location = standIn().httpUrl("/plain")}, {.status = 200}});
  ASSERT_TRUE(postAndWait(Client(trusting()), standIn().httpsUrl("/first"), kUploadHeaders, "x"));
  seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[1].hasHeader("authorization"));
}

TEST_F(ClientTest, FollowsAChainOfTenRequestsButNotEleven) {
  std::vector<ScriptedAnswer> nineRedirects(9, {.status = 307, .location = "/again"});
  nineRedirects.push_back({.status = 200, .body = "end"});
  standIn().script(nineRedirects);
  Result<Response> answer = postAndWait(Client(trusting()), standIn().httpsUrl("/start"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->body, "end");
  EXPECT_EQ(standIn().requests().size(), 10u);

  standIn().reset();
  standIn().script(std::vector<ScriptedAnswer>(11, {.status = 302, .location = "/again"}));
  Result<Response> stopped = postAndWait(Client(trusting()), standIn().httpsUrl("/start"), kUploadHeaders, "x");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "Post \"/again\": stopped after 10 redirects");
  EXPECT_EQ(standIn().requests().size(), 10u);
}

TEST_F(ClientTest, ARedirectStatusWithoutLocationIsTheAnswer) {
  standIn().script({{.status = 302, .body = "here"}});
  Result<Response> answer = postAndWait(Client(trusting()), standIn().httpUrl("/x"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 302);
  EXPECT_EQ(answer->body, "here");
}

TEST_F(ClientTest, OnlyHttpAndHttpsAreSpoken) {
  Result<Response> file = postAndWait(Client(trusting()), "file:///etc/passwd", kUploadHeaders, "x");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text(), "Post \"file:///etc/passwd\": unsupported protocol scheme \"file\"");

  standIn().script({{.status = 307, .location = "file:///etc/passwd"}});
  Result<Response> redirected = postAndWait(Client(trusting()), standIn().httpUrl("/x"), kUploadHeaders, "x");
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().text(), "Post \"file:///etc/passwd\": unsupported protocol scheme \"file\"");
}

// A URL is read as a standard URL parser reads it, in the request and in a Location.
TEST_F(ClientTest, SpacesGoOutEscapedAndAnInvalidEscapeIsRefused) {
  standIn().script({{.status = 307, .location = "/c d?e f"}, {.status = 200}});
  Result<Response> answer = postAndWait(Client(trusting()), standIn().httpUrl("/a b"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->url, standIn().httpUrl("/c%20d?e%20f"));
  std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/a%20b");
  EXPECT_EQ(seen[1].path, "/c%20d?e%20f");

  standIn().reset();
  const std::string invalid = standIn().httpUrl("/%zz");
  Result<Response> refused = postAndWait(Client(trusting()), invalid, kUploadHeaders, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Post \"" + invalid + "\": invalid URL escape \"%zz\"");
  EXPECT_TRUE(standIn().requests().empty());

  standIn().script({{.status = 307, .location = "/%zz"}});
  Result<Response> redirected = postAndWait(Client(trusting()), standIn().httpUrl("/x"), kUploadHeaders, "x");
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().text(), "Post \"" + standIn().httpUrl("/x") +
                                           "\": failed to parse Location header \"/%zz\": invalid URL escape \"%zz\"");
  EXPECT_EQ(standIn().requests().size(), 1u);
}

TEST_F(ClientTest, RefusesAControlCharacterInAHeaderBeforeSending) {
  for (const std::string& key :
       {std::string("org:app:secret\r\nX-Injected: yes"), std::string("org:app:s\0x", 11), std::string("a\nb")}) {
    std::vector<Header> headers = kUploadHeaders;
    headers[1].value = "Token " + key;
    const std::string url = standIn().httpUrl("/x");
    Result<Response> answer = postAndWait(Client(trusting()), url, headers, "x");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), "Post \"" + url + "\": invalid header field value for \"Authorization\"");
  }
  EXPECT_TRUE(standIn().requests().empty());
}

// Refused connections, unknown names and the other causes: failure_text_test.cpp.
TEST_F(ClientTest, TransportErrorsNameTheUrlAndAPlainCause) {
  // libcurl sends again once, on a fresh connection, when a reused one dies before any answer.
  const std::string dropped = standIn().httpUrl("/drop");
  standIn().script({{.dropWithoutAnswer = true}, {.dropWithoutAnswer = true}});
  Result<Response> noAnswer = postAndWait(Client(trusting()), dropped, kUploadHeaders, "x");
  ASSERT_FALSE(noAnswer);
  EXPECT_THAT(noAnswer.error().text(), StartsWith("Post \"" + dropped + "\": "));
}

TEST_F(ClientTest, ABodyCutShortIsAnAnswerWithABodyError) {
  for (const std::string& url : {standIn().httpUrl("/cut"), standIn().httpsUrl("/cut")}) {
    SCOPED_TRACE(url);
    standIn().script({{.status = 200, .body = std::string(4096, 'b'), .closeMidAnswer = true}});
    Result<Response> cut = postAndWait(Client(trusting()), url, kUploadHeaders, "x");
    // The head arrived whole, so this is an answer whose body could not be read.
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 200);
    ASSERT_TRUE(cut->bodyError.has_value());
    EXPECT_FALSE(cut->bodyError->text().empty());
    EXPECT_LT(cut->body.size(), 4096u);
    // The pool stays usable after a broken connection.
    ASSERT_TRUE(postAndWait(Client(trusting()), url, kUploadHeaders, "x"));
  }
}

TEST_F(ClientTest, AStalledTlsHandshakeEndsAtItsLimit) {
  SilentListener silent;
  ClientSettings settings = trusting();
  settings.tlsHandshakeTimeout = std::chrono::milliseconds(500);
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  // Without the limit the attempt would end only at the 30 s connection limit, with another text.
  Result<Response> answer = postAndWait(Client(settings), url, kUploadHeaders, "x");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Post \"" + url + "\": net/http: TLS handshake timeout");
}

// Sends `requests` side by side in one loop on this thread, as an upload run does, and turns
// the loop until each has its outcome.
std::vector<Result<Response>> sendSideBySide(const Client& client, std::vector<Request> requests) {
  TransferLoop loop;
  std::vector<std::unique_ptr<Send>> sends;
  for (Request& request : requests) sends.push_back(client.start(std::move(request), loop));
  const auto allDone = [&] {
    return std::ranges::all_of(sends, [](const auto& send) { return send->outcome().ready(); });
  };
  for (int turns = 0; !allDone() && turns < 100'000; ++turns) {
    loop.turn(Send::Clock::now() + std::chrono::milliseconds(100), -1);
    for (auto& send : sends) send->advance(Send::Clock::now());
  }
  std::vector<Result<Response>> outcomes;
  for (auto& send : sends) outcomes.push_back(send->outcome().ready() ? send->outcome().take() : Error("never ended"));
  return outcomes;
}

Request uploadTo(const std::string& url) {
  return Request{.method = "POST", .url = url, .headers = kUploadHeaders, .body = "x"};
}

// Side by side over TLS, exchanges wait to share the first one's connection. When its handshake
// stalls, each must stop waiting and meet the limit on its own, not one after another: six in
// turn would take six limits, and the later ones would end at the attempt's limit instead.
TEST_F(ClientTest, StalledHandshakesSideBySideEachEndAtTheLimit) {
  MuteServer mute;
  ClientSettings settings = trusting();
  settings.tlsHandshakeTimeout = std::chrono::seconds(2);
  settings.attemptTimeout = std::chrono::seconds(8);
  const std::string url = "https://127.0.0.1:" + std::to_string(mute.port()) + "/x";
  for (Result<Response>& answer : sendSideBySide(Client(settings), std::vector<Request>(6, uploadTo(url)))) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), "Post \"" + url + "\": net/http: TLS handshake timeout");
  }
}

// The body is taken up to kMaxAnswerBytes, after gzip decoding; beyond it the answer is one
// whose body could not be read, and a Content-Length beyond it fails at the head. Every case
// must end: the attempt limit turns a hang into a failure of its own.
TEST_F(ClientTest, AnAnswerBodyIsTakenUpToItsLimit) {
  // `{"a":1` + `,"pad":"` + pad + `"}`.
  const long long padToLimit = static_cast<long long>(kMaxAnswerBytes) - 16;
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    bool tooLarge;
  };
  const Case cases[] = {
      {"exactly the limit", {.status = 200, .body = R"({"a":1})", .padBytes = padToLimit}, false},
      {"a byte more", {.status = 200, .body = R"({"a":1})", .padBytes = padToLimit + 1}, true},
      {"a terabyte announced", {.status = 200, .body = "{}", .announcedLength = 1LL << 40}, true},
      {"an endless body", {.status = 200, .endless = true}, true},
      {"an endless body, gzip-coded", {.status = 200, .gzip = true, .endless = true}, true},
  };
  ClientSettings settings = trusting();
  settings.attemptTimeout = std::chrono::seconds(60);
  for (const std::string& url : {standIn().httpUrl("/big"), standIn().httpsUrl("/big")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + url);
      standIn().script({c.answer});
      Result<Response> answer = postAndWait(Client(settings), url, kUploadHeaders, "x");
      ASSERT_TRUE(answer) << answer.error().text();
      EXPECT_EQ(answer->status, 200);
      EXPECT_LE(answer->body.size(), kMaxAnswerBytes);
      if (!c.tooLarge) {
        EXPECT_FALSE(answer->bodyError.has_value()) << answer->bodyError->text();
        EXPECT_EQ(answer->body.size(), kMaxAnswerBytes);
        continue;
      }
      ASSERT_TRUE(answer->bodyError.has_value());
      EXPECT_EQ(answer->bodyError->text(), "answer body larger than 64 MiB");
    }
  }
  // The client goes on: the connection of an answer given up is not taken again.
  standIn().script({{.status = 200, .body = "after"}});
  Result<Response> after = postAndWait(Client(trusting()), standIn().httpUrl("/after"), kUploadHeaders, "x");
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(after->body, "after");
}

// Every descriptor the process may open is in use for as long as it lives: the soft limit is
// lowered for the while, then the rest taken.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 2048);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
  }
  ~NoDescriptorLeft() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// Out of descriptors with nothing else in flight, no descriptor can come free: a send fails at
// once and says why.
TEST_F(ClientTest, OutOfDescriptorsAloneASendSaysSo) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  // No connection to this port is open to be taken again: the send needs a socket.
  const std::string url = "http://127.0.0.1:" + std::to_string(freeLoopbackPort()) + "/x";
  Result<Response> answer = [&] {
    const NoDescriptorLeft full;
    return postAndWait(Client(trusting()), url, kUploadHeaders, "x");
  }();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Post \"" + url + "\": too many open files");
}

// Side by side, a send out of descriptors wakes when another transfer ends and takes the
// connection that one let go of.
TEST_F(ClientTest, OutOfDescriptorsASendTakesTheConnectionAnotherLetGo) {
#ifdef KESTROVAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (a pipe to test memory) to check a call";
#endif
  standIn().script({{.status = 200, .body = "first", .delayMs = 3000}, {.status = 200, .body = "second"}});
  const Client client(trusting());
  TransferLoop loop;
  const std::unique_ptr<Send> first = client.start(uploadTo(standIn().httpUrl("/first")), loop);
  for (int turns = 0; turns < 100 && standIn().requests().empty(); ++turns) {
    loop.turn(Send::Clock::now() + std::chrono::milliseconds(50), -1);
  }
  ASSERT_FALSE(standIn().requests().empty());
  std::unique_ptr<Send> second;
  {
    const NoDescriptorLeft full;
    second = client.start(uploadTo(standIn().httpUrl("/second")), loop);
    for (int turns = 0; turns < 1000 && !(first->outcome().ready() && second->outcome().ready()); ++turns) {
      loop.turn(Send::Clock::now() + std::chrono::milliseconds(100), -1);
      first->advance(Send::Clock::now());
      second->advance(Send::Clock::now());
    }
  }
  ASSERT_TRUE(first->outcome().ready() && second->outcome().ready());
  Result<Response> firstAnswer = first->outcome().take();
  Result<Response> secondAnswer = second->outcome().take();
  ASSERT_TRUE(firstAnswer) << firstAnswer.error().text();
  ASSERT_TRUE(secondAnswer) << secondAnswer.error().text();
  EXPECT_EQ(firstAnswer->body, "first");
  EXPECT_EQ(secondAnswer->body, "second");
  const auto seen = standIn().requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);
}

// The limit covers the whole send: a chain of redirects whose answers each come well within it
// still fails once their sum passes it, named by the request that was waiting.
TEST_F(ClientTest, AnAttemptLimitCoversConnectingRedirectsAndTheWholeAnswer) {
  ClientSettings settings = trusting();
  settings.attemptTimeout = std::chrono::milliseconds(1500);
  for (const std::string& url : {standIn().httpUrl("/start"), standIn().httpsUrl("/start")}) {
    SCOPED_TRACE(url);
    standIn().reset();
    standIn().script({{.status = 200, .body = "in time", .delayMs = 500}});
    Result<Response> quick = postAndWait(Client(settings), url, kUploadHeaders, "x");
    ASSERT_TRUE(quick) << quick.error().text();
    EXPECT_EQ(quick->body, "in time");

    standIn().reset();
    standIn().script(std::vector<ScriptedAnswer>(4, {.status = 307, .delayMs = 600, .location = "/again"}));
    Result<Response> chain = postAndWait(Client(settings), url, kUploadHeaders, "x");
    ASSERT_FALSE(chain);
    EXPECT_THAT(chain.error().text(), HasSubstr("/again\": no answer within 1.5s"));
  }

  SilentListener silent;
  settings.attemptTimeout = std::chrono::milliseconds(300);
  const std::string silentUrl = "https://127.0.0.1:" + std::to_string(silent.port()) + "/x";
  Result<Response> stalled = postAndWait(Client(settings), silentUrl, kUploadHeaders, "x");
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().text(), "Post \"" + silentUrl + "\": no answer within 300ms");
}

class ProxyTest : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    ClientTest::SetUpTestSuite();
    proxy_ = std::make_unique<Tinyproxy>();
  }
  static void TearDownTestSuite() {
    proxy_.reset();
    ClientTest::TearDownTestSuite();
  }
  static std::string proxyUrl() { return proxy_->url(); }

 private:
  static inline std::unique_ptr<Tinyproxy> proxy_;
};

TEST_F(ProxyTest, PlainHttpGoesThroughTheProxyNamedInTheEnvironment) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "http_proxy", "NO_PROXY", "no_proxy"}) unsetenv(name);
  // Upper case, which libcurl on its own would ignore.
  setenv("HTTP_PROXY", proxyUrl().c_str(), 1);
  ClientSettings settings = ClientSettings::fromEnvironment("kestrovan-cli/test");
  unsetenv("HTTP_PROXY");
  settings.caFile = standIn().caFile();
  Result<Response> answer = postAndWait(Client(settings), standIn().httpUrl("/via"), kUploadHeaders, "the body");
  ASSERT_TRUE(answer) << answer.error().text();
  const auto seen = standIn().requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_THAT(seen[0].header("via"), HasSubstr("tinyproxy"));
  EXPECT_EQ(seen[0].body, "the body");
}

TEST_F(ProxyTest, HttpsTunnelsThroughTheProxy) {
  ClientSettings settings = trusting();
  settings.proxy.httpsProxy = proxyUrl();
  Result<Response> answer = postAndWait(Client(settings), standIn().httpsUrl("/tunnel"), kUploadHeaders, "x");
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(standIn().requests().at(0).path, "/tunnel");

  // The same request with a proxy that is not there fails: the proxy really is on the way.
  settings.proxy.httpsProxy = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
  Result<Response> noProxy = postAndWait(Client(settings), standIn().httpsUrl("/tunnel"), kUploadHeaders, "x");
  ASSERT_FALSE(noProxy);
  EXPECT_THAT(noProxy.error().text(), StartsWith("Post \"" + standIn().httpsUrl("/tunnel") + "\": proxyconnect tcp: "));
}

TEST_F(ProxyTest, NoProxyBypassesTheProxy) {
  ClientSettings settings = trusting();
  settings.proxy.httpProxy = "http://127.0.0.1:" + std::to_string(freeLoopbackPort());
  settings.proxy.httpsProxy = settings.proxy.httpProxy;
  settings.proxy.noProxy = "example.com,127.0.0.1";
  EXPECT_TRUE(postAndWait(Client(settings), standIn().httpUrl("/direct"), kUploadHeaders, "x"));
  EXPECT_TRUE(postAndWait(Client(settings), standIn().httpsUrl("/direct"), kUploadHeaders, "x"));
  for (const SeenRequest& request : standIn().requests()) EXPECT_FALSE(request.hasHeader("via"));
}

// An entry with a port passes the proxy by for that port only, on every libcurl.
TEST_F(ProxyTest, ANoProxyEntryWithAPortCoversThatPortOnly) {
  ClientSettings settings = trusting();
  settings.proxy.httpProxy = proxyUrl();
  const std::string port = std::to_string(standIn().httpPort());
  for (const auto& [noProxy, direct] :
       {std::pair{"127.0.0.1:" + port, true}, std::pair{std::string("127.0.0.1:1"), false}}) {
    SCOPED_TRACE(noProxy);
    standIn().reset();
    settings.proxy.noProxy = noProxy;
    Result<Response> answer = postAndWait(Client(settings), standIn().httpUrl("/port"), kUploadHeaders, "x");
    ASSERT_TRUE(answer) << answer.error().text();
    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hasHeader("via"), !direct);
  }
}

}  // namespace
}  // namespace kestrovan::http
