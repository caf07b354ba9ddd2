#pragma once
// Whether a failed exchange was one the server provably did not process, judged from the
// events libcurl reports while it runs. Only such a request may go out again: a request the
// server may have read (and stored) is never sent twice.

#include <cstdint>
#include <optional>
#include <string>

#include "http/resend/connection_id.h"
#include "http/resend/info_events.h"

namespace kestrovan::http {

/// Sends of a request that the server refused, beyond the first; they are not retry attempts.
inline constexpr int kMaxResends = 5;

/// Collects the signals of one exchange (one easy handle, one send).
class ResendSignals {
 public:
  /// An event of the exchange's own informational lines, with the connection it came from
  /// when known.
  void onEvent(const InfoEvent& event, std::optional<ConnectionId> connection);

  /// A GOAWAY that another exchange read on the connection of this exchange's stream.
  void onConnectionGoaway(std::uint32_t lastStream);

  /// True when the server said it did not process the request: its HTTP/2 stream lies above
  /// a GOAWAY's last stream on its own connection, or was reset with REFUSED_STREAM. Nothing
  /// else counts: libcurl also starts over, without an error of its own, on a connection that
  /// broke after the server read the whole request.
  bool notProcessed() const;
  /// Why, once notProcessed(): the stream's refusal or the GOAWAY it lies above.
  std::string reason() const;

  /// The connection the request's HTTP/2 stream went out on, when known.
  std::optional<ConnectionId> streamConnection() const { return streamConnection_; }

 private:
  std::optional<std::uint32_t> streamId_;
  std::optional<ConnectionId> streamConnection_;
  std::optional<std::uint32_t> goawayLastStream_;
  bool refused_ = false;
};

}  // namespace kestrovan::http
