#include "http/resend/info_events.h"

#include <array>
#include <charconv>

namespace kestrovan::http {
namespace {

// The decimal number that `text` starts with, if it does.
std::optional<std::uint32_t> leadingNumber(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The number right after the first `label` in `line`, if there is one.
std::optional<std::uint32_t> numberAfter(std::string_view line, std::string_view label) {
  const std::size_t at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  return leadingNumber(line.substr(at + label.size()));
}

// "[HTTP/2] [N] REST": the stream N when the line continues with `rest`.
std::optional<std::uint32_t> http2StreamLine(std::string_view line, std::string_view rest) {
  constexpr std::string_view kPrefix = "[HTTP/2] [";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  line.remove_prefix(kPrefix.size());
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos || !line.substr(close + 2).starts_with(rest)) return std::nullopt;
  return leadingNumber(line.substr(0, close));
}

// Lines are matched from their start: a GOAWAY's reason text, which the server chooses, is
// written inside other lines and must not pass for one of these.
constexpr std::array<std::string_view, 2> kGoawayLines = {
    "recveived GOAWAY, error=",  // 7.88 - 8.0, libcurl's spelling
    "received GOAWAY, error=",   // 8.1 on
};
constexpr std::array<std::string_view, 2> kRefusedTraces = {
    "RESET: REFUSED_STREAM",                          // 8.3 on, HTTP/2 trace: the stream closed
    "REFUSED_STREAM, try again on a new connection",  // 8.3 on, HTTP/2 trace: the transfer learns it
};

}  // namespace

std::optional<InfoEvent> readInfoLine(std::string_view line) {
  // 7.88 - 8.2: "Using Stream ID: 11 (easy handle 0x...)"; 8.3 on: "[HTTP/2] [11] OPENED stream for URL".
  constexpr std::string_view kStreamId = "Using Stream ID: ";
  if (line.starts_with(kStreamId)) {
    if (const std::optional<std::uint32_t> stream = leadingNumber(line.substr(kStreamId.size())))
      return StreamOpened{*stream};
    return std::nullopt;
  }
  if (const std::optional<std::uint32_t> stream = http2StreamLine(line, "OPENED stream for ")) {
    return StreamOpened{*stream};
  }
  for (std::string_view goaway : kGoawayLines) {
    if (!line.starts_with(goaway)) continue;
    if (const std::optional<std::uint32_t> last = numberAfter(line, ", last_stream=")) return GoawayReceived{*last};
    return std::nullopt;
  }
  for (std::string_view refused : kRefusedTraces) {
    if (http2StreamLine(line, refused)) return StreamRefused{};
  }
  // Both versions, when libcurl retries on its own: the refused stream's line comes first, and
  // either case ends with the second.
  if (line.starts_with("REFUSED_STREAM, retrying a fresh connect")) return StreamRefused{};
  if (line.starts_with("Connection died, retrying a fresh connect")) return StartingOver{};
  // 7.88 on, once a new connection's protocol is chosen.
  if (line.starts_with("using HTTP/2")) return UsingHttp2{};
  return std::nullopt;
}

}  // namespace kestrovan::http
