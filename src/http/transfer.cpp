#include "http/transfer.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "http/curl_handles.h"
#include "http/gzip_decoder.h"
#include "http/pool.h"
#include "http/resend.h"
#include "text/duration.h"

namespace kestrovan::http {
namespace {

using Clock = std::chrono::steady_clock;

// What the callbacks of one exchange write to.
struct ExchangeState {
  CURL* easy = nullptr;
  Response response;
  bool overTls = false;
  std::chrono::milliseconds handshakeLimit{};
  std::vector<curl_socket_t> sockets;
  std::optional<Clock::time_point> tcpConnectedAt;
  bool connectionReady = false;
  // The status of the last answer head seen, and whether that head is complete; a final
  // (non-1xx) head that is complete means any later failure happened inside the body.
  long headStatus = 0;
  bool finalHeadComplete = false;
  bool handshakeTimedOut = false;
  // Set once a final head announces a gzip-coded body; its failure ends the transfer.
  std::unique_ptr<GzipDecoder> gzip;
  std::optional<Error> decodeError;
  // The request body and how much of it libcurl has taken so far.
  std::string_view body;
  std::size_t bodySent = 0;
  // Whether the server said it did not process the request; libcurl's error text so far.
  ResendSignals resend;
  // Where the exchange runs alongside others, or null.
  TransferLoop* loop = nullptr;
  // Set once libcurl wanted the body sent again after part of it had left.
  bool rewindRefused = false;
  const char* errorBuffer = "";
};

// One exchange's easy handle and everything the handle points to. libcurl may write to the
// error buffer and call back into the state until curl_easy_cleanup, so the destructor cleans
// the handle up in its body, which runs before any member is destroyed, whatever their order.
// Never copied or moved: libcurl holds the members' addresses.
struct Exchange {
  Exchange() = default;
  ~Exchange() { easy.reset(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  EasyHandle easy{curl_easy_init()};
  HeaderList headers;
  HeaderList proxyHeaders;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  ExchangeState state;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<ExchangeState*>(user);
  const std::string_view chunk(data, size * count);
  if (!state.gzip) {
    state.response.body.append(chunk);
    return chunk.size();
  }
  if (Status failed = state.gzip->write(chunk, state.response.body); !failed.ok()) {
    state.decodeError = failed.error();
    return 0;  // ends the transfer
  }
  return chunk.size();
}

bool isGzipCoded(const std::vector<Header>& headers) {
  const std::optional<std::string> coding = findHeader(headers, "Content-Encoding");
  return coding && sameHeaderName(*coding, "gzip");
}

// Room for the whole body a Content-Length announces, so that a big answer is held once and not
// grown by doubling; an announcement beyond kMaxBodyReserve is believed only as the bytes arrive.
constexpr std::size_t kMaxBodyReserve = std::size_t{1} << 30;
void reserveAnnouncedBody(const std::vector<Header>& headers, std::string& body) {
  const std::optional<std::string> length = findHeader(headers, "Content-Length");
  std::size_t announced = 0;
  if (!length || std::from_chars(length->data(), length->data() + length->size(), announced).ec != std::errc()) return;
  body.reserve(std::min(announced, kMaxBodyReserve));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<ExchangeState*>(user);
  auto& headers = state.response.headers;
  const std::string_view line = trim(std::string_view(data, size * count));
  // A status line starts a new answer (an interim 1xx answer may come first).
  if (line.starts_with("HTTP/")) {
    headers.clear();
    state.finalHeadComplete = false;
    const size_t space = line.find(' ');
    state.headStatus = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line.empty()) {
    state.finalHeadComplete = state.headStatus >= 200;
    if (state.finalHeadComplete && isGzipCoded(headers)) state.gzip = std::make_unique<GzipDecoder>();
    if (state.finalHeadComplete && !state.gzip) reserveAnnouncedBody(headers, state.response.body);
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
  return size * count;
}

// Whether libcurl wants the body sent again from its start; it may not be (see onSeekBody).
bool refuseRewind(ExchangeState& state) {
  if (state.bodySent == 0) return false;
  state.resend.onRewindWanted(*state.errorBuffer != '\0');
  state.rewindRefused = true;
  return true;
}

// libcurl 7.88 sometimes sends a request again on a new connection without rewinding its
// body first (seen with HTTP/2 streams refused while others share the connection): it would
// send none of the body under the full Content-Length. Such a send is stopped here, as a
// rewind would have been.
int onConnectionReady(void* user, char*, char*, int, int) {
  auto& state = *static_cast<ExchangeState*>(user);
  state.connectionReady = true;
  return refuseRewind(state) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

int onSocket(void* user, curl_socket_t socket, curlsocktype) {
  static_cast<ExchangeState*>(user)->sockets.push_back(socket);
  return CURL_SOCKOPT_OK;
}

bool anyConnected(const std::vector<curl_socket_t>& sockets) {
  for (curl_socket_t socket : sockets) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
  }
  return false;
}

// libcurl limits only the whole connection phase, TLS included; the TLS handshake alone
// (and a proxy's CONNECT before it) is limited here. libcurl reports the TCP connection only
// once TLS is done too, so this watches its sockets for a peer. The callback runs about
// once a second while the handshake stalls, which makes the limit good to about a second.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& state = *static_cast<ExchangeState*>(user);
  if (!state.overTls || state.connectionReady) return 0;
  const Clock::time_point now = Clock::now();
  if (!state.tcpConnectedAt) {
    if (anyConnected(state.sockets)) state.tcpConnectedAt = now;
    return 0;
  }
  if (now - *state.tcpConnectedAt <= state.handshakeLimit) return 0;
  state.handshakeTimedOut = true;
  return 1;
}

// "Could not resolve host" reads "could not resolve host"; "HTTP/2 stream ..." stays as it is.
std::string lowerFirst(std::string text) {
  const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  if (!text.empty() && (text.size() == 1 || !upper(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string withoutPrefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
  auto& state = *static_cast<ExchangeState*>(user);
  const size_t n = std::min(size * count, state.body.size() - state.bodySent);
  std::memcpy(buffer, state.body.data() + state.bodySent, n);
  state.bodySent += n;
  return n;
}

// libcurl sends a request again on a fresh connection when a reused one dies before the
// answer. Once body bytes have left, the service may have taken the upload already, so the
// body is not rewound and the attempt fails instead of uploading the file twice. Over HTTP/2
// a retry libcurl wants without having met an error is a refused stream, which exchange()
// then sends again itself.
int onSeekBody(void* user, curl_off_t offset, int origin) {
  auto& state = *static_cast<ExchangeState*>(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return refuseRewind(state) ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
}

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_TEXT) return 0;
  auto& state = *static_cast<ExchangeState*>(user);
  state.resend.onInfo(std::string_view(data, size));
  // A connection's GOAWAY is told only to the exchange that read it: passed on to the others.
  const std::optional<long> connection = state.resend.connection();
  const std::optional<std::uint32_t> goaway = state.resend.goawayLastStream();
  if (state.loop != nullptr && connection && goaway) state.loop->noteGoaway(*connection, *goaway);
  return 0;
}

// Whether the server said it did not process the request, from this exchange's lines and,
// alongside others, from what the others learnt of its connection.
bool notProcessed(ExchangeState& state) {
  const std::optional<long> connection = state.resend.connection();
  if (state.loop != nullptr && connection) {
    if (const std::optional<std::uint32_t> last = state.loop->goawayLastStream(*connection)) {
      state.resend.onConnectionGoaway(*last);
    }
  }
  return state.resend.notProcessed();
}

std::string describeFailure(CURLcode code, const ExchangeState& state) {
  if (state.handshakeTimedOut) return "TLS handshake timeout";
  if (code == CURLE_SEND_FAIL_REWIND || state.rewindRefused)
    return "connection lost after the request was sent; not sent again";
  const std::string detail = *state.errorBuffer != '\0' ? state.errorBuffer : curl_easy_strerror(code);
  if (code == CURLE_COULDNT_CONNECT) {
    long osError = 0;
    if (curl_easy_getinfo(state.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
      return Error::errnoText(static_cast<int>(osError));
    }
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    return "certificate verify failed: " + withoutPrefix(withoutPrefix(detail, "SSL certificate problem: "), "SSL: ");
  }
  return lowerFirst(detail);
}

std::string versionText(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0: return "1.0";
    case CURL_HTTP_VERSION_1_1: return "1.1";
    case CURL_HTTP_VERSION_2_0: return "2";
    case CURL_HTTP_VERSION_3: return "3";
    default: return {};
  }
}

// The caller's headers, and blanks that stop libcurl adding its own: the service sees only
// Host, User-Agent, Content-Length, Accept-Encoding and what the caller set.
Result<HeaderList> buildHeaderList(const Request& request) {
  HeaderList list;
  bool ok = true;
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's way to send a header whose value is empty.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    ok = ok && list.append(line.c_str());
  }
  for (const char* blank : {"Accept", "Content-Type"}) {
    if (!findHeader(request.headers, blank)) ok = ok && list.append((std::string(blank) + ":").c_str());
  }
  ok = ok && list.append("Expect:") && list.append("Proxy-Connection:");
  if (!ok) return Error("out of memory");
  return list;
}

void setMethodAndBody(CURL* easy, const Request& request, ExchangeState& state) {
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Read from the caller's buffer in pieces: the body is never copied whole.
  state.body = request.body;
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
  curl_easy_setopt(easy, CURLOPT_READDATA, &state);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, onSeekBody);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, &state);
}

void setConnectionOptions(CURL* easy, std::string_view scheme, const TransferOptions& options) {
  if (options.loop != nullptr) {
    // Over TLS, waits for the loop's connection to the host to show whether it multiplexes,
    // rather than opening another. Plain http is HTTP/1.1 here, so that wait would cost a round trip.
    if (scheme == "https") curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_SHARE, connectionPool());
  }
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Asks for gzip, but the body is decoded here (GzipDecoder), not by libcurl.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
  if (!options.caDir.empty()) curl_easy_setopt(easy, CURLOPT_CAPATH, options.caDir.c_str());
  // Always set, even empty, so that libcurl never reads the proxy variables on its own.
  curl_easy_setopt(easy, CURLOPT_PROXY, options.proxy.proxyFor(scheme).c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, options.proxy.noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

// One send of a request: its outcome, and whether a failure left it provably unprocessed.
struct Sent {
  Result<Response> answer;
  bool refused = false;
};

Error noAnswerWithin(const AttemptDeadline& deadline) {
  std::string text = "no answer within ";
  text += text::formatDuration(deadline.limit);
  return Error(text);
}

// libcurl counts whole milliseconds: rounded up, so that its limit never ends before ours.
long millisecondsLeft(const AttemptDeadline& deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline.at - Clock::now());
  return static_cast<long>(left.count());
}

// libcurl ends the connection phase at the smaller of its connect limit and the time left, and
// later phases only at the time left; both give the same code.
bool attemptTimedOut(CURLcode code, const ExchangeState& state, const TransferOptions& options, long timeLeft) {
  if (code != CURLE_OPERATION_TIMEDOUT || !options.deadline) return false;
  return state.connectionReady || timeLeft <= options.connectTimeout.count();
}

Sent sendOnce(const Request& request, std::string_view scheme, const TransferOptions& options, bool freshConnection) {
  // A redirect or a resend may start with the attempt's time already spent.
  const long timeLeft = options.deadline ? millisecondsLeft(*options.deadline) : 0;
  if (options.deadline && timeLeft <= 0) return {noAnswerWithin(*options.deadline)};
  Exchange owner;
  if (!owner.easy) return {Error("could not create a libcurl handle")};
  Result<HeaderList> headers = buildHeaderList(request);
  if (!headers) return {headers.error()};
  owner.headers = std::move(*headers);
  if (!owner.proxyHeaders.append("Proxy-Connection:")) return {Error("out of memory")};

  ExchangeState& state = owner.state;
  state.easy = owner.easy.get();
  state.overTls = scheme == "https";
  state.handshakeLimit = options.tlsHandshakeTimeout;
  state.loop = options.loop;
  state.errorBuffer = owner.errorBuffer.data();

  CURL* handle = owner.easy.get();
  setConnectionOptions(handle, scheme, options);
  curl_easy_setopt(handle, CURLOPT_PROXYHEADER, owner.proxyHeaders.get());
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  setMethodAndBody(handle, request, state);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, owner.headers.get());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, owner.errorBuffer.data());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, onConnectionReady);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &state);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, onSocket);
  curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &state);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  // The informational lines carry the HTTP/2 stream and GOAWAY signals; nothing is printed.
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &state);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, freshConnection ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeLeft);

  const CURLcode code = options.loop != nullptr ? options.loop->perform(handle) : curl_easy_perform(handle);
  if (code != CURLE_OK) {
    // Even with the answer's head in: an attempt that overran its limit failed as a whole.
    if (attemptTimedOut(code, state, options, timeLeft)) return {noAnswerWithin(*options.deadline)};
    if (!state.finalHeadComplete) {
      return {Error(describeFailure(code, state)), state.headStatus == 0 && notProcessed(state)};
    }
    // The answer itself arrived; only reading its body failed, which the caller reports as such.
    state.response.bodyError = state.decodeError ? *state.decodeError : Error(describeFailure(code, state));
  } else if (state.gzip) {
    if (Status finished = state.gzip->finish(); !finished.ok()) state.response.bodyError = finished.error();
  }
  long status = 0;
  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  Response response = std::move(state.response);
  response.status = status;
  response.httpVersion = versionText(version);
  response.url = request.url;
  // The body was decoded, so the coding and length headers no longer describe it.
  if (isGzipCoded(response.headers)) {
    std::erase_if(response.headers, [](const Header& header) {
      return sameHeaderName(header.name, "Content-Encoding") || sameHeaderName(header.name, "Content-Length");
    });
  }
  return {std::move(response)};
}

}  // namespace

Result<Response> exchange(const Request& request, std::string_view scheme, const TransferOptions& options) {
  for (int resends = 0;; ++resends) {
    // A resend takes a new connection: the one that refused the request takes no more.
    Sent sent = sendOnce(request, scheme, options, resends > 0);
    if (!sent.refused) return std::move(sent.answer);
    if (resends == kMaxResends) {
      return Error("server refused the request " + std::to_string(kMaxResends + 1) + " times; not sent again");
    }
  }
}

}  // namespace kestrovan::http
