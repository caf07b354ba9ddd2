#pragma once
// One exchange's easy handle, and the state its callbacks write to, owned together.

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http/callback_guard.h"
#include "http/curl_handles.h"
#include "http/gzip_decoder.h"
#include "http/message.h"
#include "http/resend/connection_id.h"
#include "http/resend/goaway_registry.h"
#include "http/resend/new_connection_gate.h"
#include "http/resend/resend.h"
#include "http/transfer_loop.h"

namespace kestrovan::http {

/// How one send may come by its connection.
struct ConnectionChoice {
  /// A new connection, never one already open: the request is sent again after a refusal.
  bool fresh = false;
  /// Through the loop over TLS, may wait for a connection another exchange is still opening,
  /// to share it (CURLOPT_PIPEWAIT).
  bool mayWaitToShare = true;
  /// Since when the request has waited for another exchange's TLS handshake: that wait counts
  /// towards the handshake limit of the send that follows it.
  std::optional<std::chrono::steady_clock::time_point> waitingSince;
};

/// The answer as it arrives. Written by the head and body callbacks; read when the send ends,
/// and by the failure text.
struct AnswerState {
  Response response;
  // The status of the last answer head seen, and whether that head is complete; a final
  // (non-1xx) head that is complete means any later failure happened inside the body.
  long headStatus = 0;
  bool finalHeadComplete = false;
  // Set once a final head announces a gzip-coded body.
  std::unique_ptr<GzipDecoder> gzip;
  // Why the answer body could not be taken (bad gzip, too large); it ends the transfer.
  std::optional<Error> bodyError;
  // False for a HEAD request, whose answer announces a body it does not carry.
  bool bodyExpected = true;
};

/// The request body. Set by the options; `sent`, `rewindRefused` and `unread` written by the
/// read, seek and connection-ready callbacks; read by the resend and failure decisions.
struct RequestBody {
  // The bytes before the file's, the file's, and those after them (Request::body, file, bodyEnd).
  std::string_view head;
  const FileContent* file = nullptr;
  std::string_view tail;
  // How much of it libcurl has taken so far.
  std::uint64_t sent = 0;
  // Set once libcurl wanted the body sent again after part of it had left.
  bool rewindRefused = false;
  // Why the file's bytes could not be read as they were sent; it ends the transfer.
  std::optional<Error> unread;
};

/// How the exchange comes by its connection. Set by the options; written by the resolver,
/// socket, connection-ready and progress callbacks, and by the loop's share-wait check; read by
/// the loop's gate, the failure text and the resend decision.
struct ConnectionWatch {
  using Clock = std::chrono::steady_clock;

  bool overTls = false;
  std::chrono::milliseconds handshakeLimit{};
  std::vector<curl_socket_t> sockets;
  std::optional<Clock::time_point> tcpConnectedAt;
  bool ready = false;
  bool handshakeTimedOut = false;
  // Whether libcurl began a name lookup of its own: the exchange is opening a connection.
  bool resolving = false;
  // The connection the exchange opened itself, for the loop's gate; forgotten when libcurl starts over.
  OwnConnection own;
  // How long the exchange may wait to share a connection another is opening; since when it
  // has waited, and whether it gave up (the loop then ended the transfer).
  std::chrono::milliseconds shareWait{};
  std::optional<Clock::time_point> waitingSince;
  bool gaveUpWaiting = false;
  // The errno of the last socket libcurl could not open (EMFILE when out of descriptors).
  int socketErrno = 0;
  // The address of the first socket libcurl opened, which a failure to connect names, and
  // whether a proxy was set (NO_PROXY may still have sent the request past it).
  std::optional<sockaddr_storage> dialled;
  bool proxySet = false;
};

/// Whether the server said it did not process the request. Written by the informational-line
/// callback; read when the send ends.
struct ResendWatch {
  ResendSignals signals;
  // The connection the handle is on, where libcurl does not number its connections: learnt
  // when a connection is ready for the request, forgotten when libcurl starts over.
  std::optional<ConnectionId> readyConnection;
  // The GOAWAYs read on the loop's connections, shared by every exchange there.
  GoawayRegistry* goaways = nullptr;
};

// What the callbacks of one exchange write to.
struct ExchangeState {
  using Clock = std::chrono::steady_clock;

  CURL* easy = nullptr;
  AnswerState answer;
  RequestBody request;
  ConnectionWatch connection;
  ResendWatch resend;
  // An exception caught inside a callback; it ends the transfer.
  CallbackFailure callbackFailure;
  // libcurl's error text so far (CURLOPT_ERRORBUFFER), or the loop's when it failed.
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
};

/// The state a callback of the exchange was handed as its user pointer.
inline ExchangeState& stateOf(void* user) { return *static_cast<ExchangeState*>(user); }

// One exchange's easy handle and everything the handle points to, as the loop runs it.
// libcurl may write to the error buffer and call back into the state until curl_easy_cleanup,
// so the destructor takes the handle out of the loop and cleans it up in its body, which runs
// before any member is destroyed, whatever their order. Never copied or moved: libcurl holds
// the members' addresses.
class Exchange final : public LoopTransfer {
 public:
  // Makes sure libcurl is initialised first, whoever makes the first exchange.
  Exchange();
  ~Exchange() override;

  /// Hands the handle, set up, to `loop`, which must outlive this exchange.
  void runIn(TransferLoop& loop);

  CURL* easy() const override { return handle.get(); }
  bool waitsAtGate() const override { return gate.waits; }
  bool holdsBack(Clock::time_point now) const override;
  bool givesUp(Clock::time_point now) override;
  bool mayGiveUp() const override { return mayWaitToShare; }
  void loopFailed(const std::string& why) override;

  EasyHandle handle;
  HeaderList headers;
  HeaderList proxyHeaders;
  ExchangeState state;
  /// Its part in the loop's gate, where libcurl before 8.3 sends streams on a new HTTP/2
  /// connection before it knows the server's settings: it waits there, and it may hold others back.
  struct {
    bool waits = false;
    bool mayHoldBack = false;
  } gate;
  /// It waits for a connection another exchange is opening, which it gives up after a while.
  bool mayWaitToShare = false;

 private:
  TransferLoop* loop_ = nullptr;
};

}  // namespace kestrovan::http
