#include "http/resend.h"

#include <charconv>

namespace kestrovan::http {
namespace {

// The decimal number right after `label` in `line`, if there is one.
std::optional<std::uint32_t> numberAfter(std::string_view line, std::string_view label) {
  const size_t at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = line.substr(at + label.size());
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}

}  // namespace

void ResendSignals::onInfo(std::string_view line) {
  // "Connected to 127.0.0.1 (127.0.0.1) port 443 (#3)", "Re-using existing connection #3 with host ...".
  if (line.starts_with("Connected to ")) {
    if (const std::optional<std::uint32_t> number = numberAfter(line, "(#")) connection_ = *number;
    return;
  }
  if (line.starts_with("Re-using existing connection #")) {
    if (const std::optional<std::uint32_t> number = numberAfter(line, "#")) connection_ = *number;
    return;
  }
  // "Using Stream ID: 11 (easy handle 0x...)". libcurl may have moved on to a new connection
  // (its own retry): what was said before concerns an earlier stream.
  if (line.starts_with("Using Stream ID: ")) {
    const std::optional<long> connection = connection_;
    *this = ResendSignals();
    connection_ = connection;
    streamId_ = numberAfter(line, "Using Stream ID: ");
    return;
  }
  // "recveived GOAWAY, error=0, last_stream=9" (libcurl's spelling).
  if (line.find("GOAWAY, error=") != std::string_view::npos) {
    if (const std::optional<std::uint32_t> last = numberAfter(line, "last_stream=")) onConnectionGoaway(*last);
  }
}

// A later GOAWAY may only lower the last stream, so the lowest one counts.
void ResendSignals::onConnectionGoaway(std::uint32_t lastStream) {
  if (!goawayLastStream_ || lastStream < *goawayLastStream_) goawayLastStream_ = lastStream;
}

void ResendSignals::onRewindWanted(bool failureRecorded) {
  // Over HTTP/2 libcurl sends again without an error of its own only for a stream the server
  // reset with REFUSED_STREAM; a connection that broke leaves its error ("Recv failure", ...).
  if (streamId_ && !failureRecorded) refused_ = true;
}

bool ResendSignals::notProcessed() const {
  if (refused_) return true;
  return streamId_ && goawayLastStream_ && *streamId_ > *goawayLastStream_;
}

}  // namespace kestrovan::http
