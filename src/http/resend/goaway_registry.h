#pragma once
// A connection's GOAWAY is told only to the exchange reading it. The registry keeps, per
// connection, the lowest last stream of the GOAWAYs read there, for the other exchanges on it.
// Written and read by the exchanges' callbacks, on the loop's one thread.

#include <cstdint>
#include <map>
#include <optional>

#include "http/resend/connection_id.h"

namespace kestrovan::http {

class GoawayRegistry {
 public:
  /// Notes a GOAWAY read on `connection`.
  void note(ConnectionId connection, std::uint32_t lastStream) {
    const auto [at, added] = lastStreams_.try_emplace(connection, lastStream);
    if (!added && lastStream < at->second) at->second = lastStream;
  }
  /// The lowest last stream noted for `connection`, if a GOAWAY was.
  std::optional<std::uint32_t> lastStream(ConnectionId connection) const {
    const auto at = lastStreams_.find(connection);
    if (at == lastStreams_.end()) return std::nullopt;
    return at->second;
  }

 private:
  std::map<ConnectionId, std::uint32_t> lastStreams_;
};

}  // namespace kestrovan::http
