#pragma once
// The one place that reads libcurl's informational text (CURLINFO_TEXT). libcurl tells which
// HTTP/2 stream a request took, a GOAWAY's last stream, a refused stream and that a new
// connection speaks HTTP/2 only in these lines, and each version words them its own way;
// everything else sees typed events.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace kestrovan::http {

/// The request went out as HTTP/2 stream `stream` of the connection the line came from.
struct StreamOpened {
  std::uint32_t stream;
};
/// The connection the line came from received a GOAWAY: streams above `lastStream` were not processed.
struct GoawayReceived {
  std::uint32_t lastStream;
};
/// The server reset the request's stream with REFUSED_STREAM: it was not processed.
struct StreamRefused {};
/// libcurl gave up the request's connection and starts over on another one.
struct StartingOver {};
/// The connection the request opened speaks HTTP/2 (told only to the transfer that opened it).
struct UsingHttp2 {};

using InfoEvent = std::variant<StreamOpened, GoawayReceived, StreamRefused, StartingOver, UsingHttp2>;

/// The event one informational line tells of, if any.
std::optional<InfoEvent> readInfoLine(std::string_view line);

}  // namespace kestrovan::http
