#include "http/resend/resend.h"

#include <type_traits>

namespace kestrovan::http {

void ResendSignals::onEvent(const InfoEvent& event, std::optional<ConnectionId> connection) {
  std::visit(
      [&](const auto& e) {
        using Event = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Event, StreamOpened>) {
          // A new stream, perhaps on a new connection after libcurl's own retry: what was
          // said before concerns an earlier one.
          *this = ResendSignals();
          streamId_ = e.stream;
          streamConnection_ = connection;
        } else if constexpr (std::is_same_v<Event, GoawayReceived>) {
          // Only a GOAWAY of the stream's own connection says anything of the stream.
          if (connection && streamConnection_ && *connection == *streamConnection_) onConnectionGoaway(e.lastStream);
        } else if constexpr (std::is_same_v<Event, StreamRefused>) {
          if (streamId_) refused_ = true;
        }
      },
      event);
}

// A later GOAWAY may only lower the last stream, so the lowest one counts.
void ResendSignals::onConnectionGoaway(std::uint32_t lastStream) {
  if (!goawayLastStream_ || lastStream < *goawayLastStream_) goawayLastStream_ = lastStream;
}

bool ResendSignals::notProcessed() const {
  if (refused_) return true;
  return streamId_ && goawayLastStream_ && *streamId_ > *goawayLastStream_;
}

std::string ResendSignals::reason() const {
  if (refused_) return "the server refused its stream (REFUSED_STREAM)";
  return "its stream " + std::to_string(streamId_.value_or(0)) + " lies above the server's GOAWAY (last stream " +
         std::to_string(goawayLastStream_.value_or(0)) + ")";
}

}  // namespace kestrovan::http
