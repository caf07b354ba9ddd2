#pragma once
// libcurl before 8.3 sends streams on a new HTTP/2 connection before it has read the server's
// SETTINGS, taking the server's limit of streams at once to be 100. A server that takes fewer
// refuses the rest, and for a stream that joined another transfer's connection libcurl says
// only that the connection died, which the tool cannot tell from a request the server read:
// those uploads failed. So, there, the loop lets no transfer join a new HTTP/2 connection until
// its settings are known: the server sends them as its first frame, so they have been read once
// any answer has begun on the connection.

#include <chrono>
#include <optional>

namespace kestrovan::http {

/// What one exchange saw of the connection it opened itself, if it opened one.
struct OwnConnection {
  using Clock = std::chrono::steady_clock;
  /// When it began opening one (a name lookup or a socket of its own).
  std::optional<Clock::time_point> openingSince;
  /// When that connection was ready for the request.
  std::optional<Clock::time_point> readyAt;
  /// Whether it speaks HTTP/2.
  bool http2 = false;
};

/// Whether transfers that could join `connection` must wait, `now`. Never once `answerStarted`
/// (the server's settings came before it), nor for an HTTP/1 connection, which takes one request
/// at a time anyway. The wait is bounded by `bound` twice over: a handshake that stalls holds no
/// one back for longer (they then wait to share as before, and give that up in their turn), nor
/// does a connection ready for that long, whose first frame has been read by then unless a round
/// trip takes longer.
bool holdsNewStreamsBack(const OwnConnection& connection, bool answerStarted, OwnConnection::Clock::time_point now,
                         std::chrono::milliseconds bound);

}  // namespace kestrovan::http
