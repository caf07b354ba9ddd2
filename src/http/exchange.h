#pragma once
// One exchange's easy handle, and the state its callbacks write to, owned together.

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "http/callback_guard.h"
#include "http/resend/connection_id.h"
#include "http/curl_handles.h"
#include "http/gzip_decoder.h"
#include "http/message.h"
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

// What the callbacks of one exchange write to.
struct ExchangeState {
  using Clock = std::chrono::steady_clock;

  CURL* easy = nullptr;
  Response response;
  bool overTls = false;
  std::chrono::milliseconds handshakeLimit{};
  std::vector<curl_socket_t> sockets;
  std::optional<Clock::time_point> tcpConnectedAt;
  bool connectionReady = false;
  // Whether libcurl began a name lookup of its own: the exchange is opening a connection.
  bool resolving = false;
  // The connection the exchange opened itself, for the loop's gate; forgotten when libcurl starts over.
  OwnConnection ownConnection;
  // How long the exchange may wait to share a connection another is opening; since when it
  // has waited, and whether it gave up (the loop then ended the transfer).
  std::chrono::milliseconds shareWait{};
  std::optional<Clock::time_point> waitingSince;
  bool gaveUpWaiting = false;
  // The caller's wish to end the send (ClientSettings::abandon), and whether it ended it.
  std::function<bool()> abandon;
  bool abandoned = false;
  // The errno of the last socket libcurl could not open (EMFILE when out of descriptors).
  int socketErrno = 0;
  // The address of the first socket libcurl opened, which a failure to connect names, and
  // whether a proxy was set (NO_PROXY may still have sent the request past it).
  std::optional<sockaddr_storage> dialled;
  bool proxySet = false;
  // The status of the last answer head seen, and whether that head is complete; a final
  // (non-1xx) head that is complete means any later failure happened inside the body.
  long headStatus = 0;
  bool finalHeadComplete = false;
  bool handshakeTimedOut = false;
  // Set once a final head announces a gzip-coded body.
  std::unique_ptr<GzipDecoder> gzip;
  // Why the answer body could not be taken (bad gzip, too large); it ends the transfer.
  std::optional<Error> bodyError;
  // An exception caught inside a callback; it ends the transfer.
  CallbackFailure callbackFailure;
  // False for a HEAD request, whose answer announces a body it does not carry.
  bool bodyExpected = true;
  // The request body and how much of it libcurl has taken so far.
  std::string_view body;
  std::size_t bodySent = 0;
  // Whether the server said it did not process the request.
  ResendSignals resend;
  // The connection the handle is on, where libcurl does not number its connections: learnt
  // when a connection is ready for the request, forgotten when libcurl starts over.
  std::optional<ConnectionId> readyConnection;
  // Where the exchange runs alongside others, or null.
  TransferLoop* loop = nullptr;
  // Set once libcurl wanted the body sent again after part of it had left.
  bool rewindRefused = false;
  // libcurl's error text so far (its error buffer).
  const char* errorBuffer = "";
};

// One exchange's easy handle and everything the handle points to. libcurl may write to the
// error buffer and call back into the state until curl_easy_cleanup, so the destructor cleans
// the handle up in its body, which runs before any member is destroyed, whatever their order.
// Never copied or moved: libcurl holds the members' addresses.
struct Exchange {
  // Makes sure libcurl is initialised first, whoever makes the first exchange.
  Exchange();
  ~Exchange() { easy.reset(); }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  EasyHandle easy;
  HeaderList headers;
  HeaderList proxyHeaders;
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  ExchangeState state;
};

}  // namespace kestrovan::http
