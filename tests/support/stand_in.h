#pragma once
// The local stand-in for the replay-assets service (tools/stand-in/server.js), run as a
// child for one test or benchmark, and a forward proxy (tinyproxy) and a reverse proxy
// (nginx) the same way. All listen on 127.0.0.1 only and end with their owner.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "background_process.h"
#include "loopback.h"
#include "temp_dir.h"

namespace kestrovan::testing {

/// One answer the stand-in gives instead of its normal one.
struct ScriptedAnswer {
  int status = 200;
  /// HTTP/1.1: the status line's reason phrase, in place of the usual one, when not empty.
  std::string reason;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  int delayMs = 0;
  /// Sent as the Location header when not empty.
  std::string location;
  /// Sends half the body, then drops the connection.
  bool closeMidAnswer = false;
  /// Drops the connection without sending any answer.
  bool dropWithoutAnswer = false;
  /// Sends the body gzip-coded.
  bool gzip = false;
  /// Sends the body gzip-coded without its last N bytes, as a complete message.
  std::optional<int> gzipDropTail;
  /// Adds a member "pad" of N bytes to the JSON object in `body`, streamed by the stand-in.
  std::optional<long long> padBytes;
  /// The byte that padBytes pads with, "x" when unset; a control byte makes the answer invalid
  /// JSON that a log line quotes six bytes to each ("\u0001").
  std::optional<unsigned char> padByte;
  /// Drops the connection once N bytes of the request body have arrived, answering nothing.
  std::optional<long long> closeAfterBytes;
  /// Holds the answer until N requests have arrived in all, before delayMs. When they have not
  /// within awaitLimitMs, the answer is a 408 with an error instead: one request at a time never
  /// gets there.
  std::optional<int> awaitRequests;
  /// How long awaitRequests waits; 10 s when unset.
  std::optional<int> awaitLimitMs;
  /// Announces a Content-Length of N bytes, sends only `body`, then holds the connection open.
  std::optional<long long> announcedLength;
  /// HTTP/1.1: sends `body` chunked under a Content-Length of N as well, which the chunked
  /// coding overrides.
  std::optional<long long> staleLength;
  /// Sends `body` (64 KiB of "x" when empty) over and over, without end, chunked; gzip-coded
  /// with `gzip`, so that a little of it on the wire decodes to a great deal.
  bool endless = false;
  /// Holds the answer (before delayMs) until StandIn::release(): a test changes something while
  /// the request waits, then lets it go, with no sleep to guess how long the change takes.
  bool untilReleased = false;
  /// Keeps only the request body's SHA-256 and size, taken as it arrives: an upload of
  /// gigabytes is never held (SeenRequest::body stays empty).
  bool hashBody = false;
};

/// Path of the stand-in's program, tools/stand-in/server.js, run with node.
std::string standInScript();

/// A request as the stand-in received it.
struct SeenRequest {
  std::string method;
  std::string path;
  /// In the order received; over HTTP/2 the pseudo-headers (":method", ...) come first.
  std::vector<std::pair<std::string, std::string>> headers;
  /// Empty when the stand-in keeps only each body's hash and size (RequestBodies::kHashAndSize).
  std::string body;
  /// SHA-256 (lower-case hex) and size of the body that arrived, kept in either case.
  std::string bodySha256;
  long long bodySize = 0;
  /// "1.1" or "2.0".
  std::string version;
  /// The same number for requests that came over the same connection.
  int connection = 0;
  /// Reset with REFUSED_STREAM before its body was read (--refuse-every).
  bool refused = false;
  /// When the whole request had arrived, in milliseconds on the stand-in's wall clock.
  long long receivedMs = 0;

  /// Header names in order, lower-cased, pseudo-headers left out.
  std::vector<std::string> headerNames() const;
  /// The value of the first header named `name` (any case), or "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

/// What the stand-in keeps of each request's body for requests().
enum class RequestBodies {
  kWhole,        ///< the body itself too (--keep-bodies), which tests inspect
  kHashAndSize,  ///< as when run by hand: long runs do not hold every body
};

class StandIn {
 public:
  /// `flags` are the server's fault options, such as {"--goaway-after", "5"}.
  explicit StandIn(const std::vector<std::string>& flags = {}, RequestBodies bodies = RequestBodies::kWhole);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  /// The server's process, whose CPU time a benchmark reads to tell how busy it was.
  pid_t pid() const { return process_->pid(); }
  /// The test CA's certificate: trust it through SSL_CERT_FILE.
  const std::string& caFile() const { return caFile_; }
  /// The server certificate (localhost, stand-in.test and 127.0.0.1, issued by the test CA) and its key.
  std::string certFile() const { return state_.at("server.pem"); }
  std::string keyFile() const { return state_.at("server.key"); }
  /// "http://127.0.0.1:PORT" + path.
  std::string httpUrl(const std::string& path) const;
  /// "https://127.0.0.1:PORT" + path; `host` may be "localhost" or "stand-in.test" too.
  std::string httpsUrl(const std::string& path, const std::string& host = "127.0.0.1") const;

  /// Queues answers for the next requests, in order.
  void script(const std::vector<ScriptedAnswer>& answers) const;
  /// Every request seen since the start or the last reset(), control requests left out.
  std::vector<SeenRequest> requests() const;
  /// Waits (10 s at most) until requests() holds `count` requests; false if it never did.
  bool waitForRequests(std::size_t count) const;
  /// Lets every answer held by untilReleased go; returns how many there were.
  int release() const;
  /// Forgets queued answers and seen requests.
  void reset() const;
  /// The body of a GET of `path` (such as "/assets/SHA256"), which must answer 200.
  std::string get(const std::string& path) const;

 private:
  std::string control(const std::string& method, const std::string& path, const std::string& body) const;

  TempDir state_;
  RequestBodies bodies_;
  std::unique_ptr<BackgroundProcess> process_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string caFile_;
};

/// A forward proxy (tinyproxy) on a free loopback port, allowing CONNECT to any port.
class Tinyproxy {
 public:
  Tinyproxy();
  /// "http://127.0.0.1:PORT".
  std::string url() const;

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

/// nginx as a reverse proxy in front of a stand-in's plain HTTP port, on free loopback ports:
/// HTTPS with HTTP/2 (the stand-in's certificate) and plain HTTP/1.1. It ends a client
/// connection after `keepaliveRequests` requests, with GOAWAY over HTTP/2, and takes at most
/// `maxStreams` HTTP/2 streams at once on one (nginx's own default is 128).
class Nginx {
 public:
  Nginx(const StandIn& upstream, int keepaliveRequests, int maxStreams = 128);
  /// "https://127.0.0.1:PORT" + path.
  std::string httpsUrl(const std::string& path) const;
  /// "http://127.0.0.1:PORT" + path.
  std::string httpUrl(const std::string& path) const;

 private:
  TempDir dir_;
  int httpsPort_ = 0;
  int httpPort_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

/// Apache httpd (mod_http2, mod_proxy_http, mod_ssl) as a reverse proxy in front of a stand-in's
/// plain HTTP port, on a free loopback port: HTTPS with HTTP/2 (the stand-in's certificate).
/// It takes at most `maxSessionStreams` streams at once on one connection (H2MaxSessionStreams)
/// and ends a connection with GOAWAY after `maxKeepAliveRequests` requests.
class Apache {
 public:
  Apache(const StandIn& upstream, int maxSessionStreams, int maxKeepAliveRequests);
  int httpsPort() const { return httpsPort_; }
  /// "https://127.0.0.1:PORT" + path.
  std::string httpsUrl(const std::string& path) const;

 private:
  TempDir dir_;
  int httpsPort_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

/// Base64 of `bytes`, as the stand-in's control endpoint takes and gives bodies.
std::string base64Encode(const std::string& bytes);
std::string base64Decode(const std::string& text);

}  // namespace kestrovan::testing
