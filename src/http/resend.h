#pragma once
// Whether a failed exchange was one the server provably did not process, judged from what
// libcurl reports while it runs. Only such a request may go out again: a request the server
// may have read (and stored) is never sent twice.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrovan::http {

/// Sends of a request that the server refused, beyond the first; they are not retry attempts.
inline constexpr int kMaxResends = 5;

/// Collects the signals of one exchange (one easy handle, one curl_easy_perform).
class ResendSignals {
 public:
  /// One of libcurl's informational lines (CURLINFO_TEXT). libcurl 7.88 names the HTTP/2
  /// stream a request uses and the last stream a GOAWAY lets through only in these lines.
  void onInfo(std::string_view line);

  /// libcurl wants to send the request again after part of its body has left, on its own
  /// judgement that the connection died; `failureRecorded` tells whether it had met an error.
  void onRewindWanted(bool failureRecorded);

  /// A GOAWAY on the exchange's connection that another exchange's lines told of (streams side
  /// by side: libcurl names a connection's GOAWAY only in the lines of the exchange reading it).
  void onConnectionGoaway(std::uint32_t lastStream);

  /// True when the server said it did not process the request: the request's HTTP/2 stream
  /// lies above a GOAWAY's last stream, or was reset with REFUSED_STREAM.
  bool notProcessed() const;

  /// libcurl's number of the connection the exchange used last, once a line has named it.
  std::optional<long> connection() const { return connection_; }
  /// The last stream of the lowest GOAWAY these lines told of.
  std::optional<std::uint32_t> goawayLastStream() const { return goawayLastStream_; }

 private:
  std::optional<long> connection_;
  std::optional<std::uint32_t> streamId_;
  std::optional<std::uint32_t> goawayLastStream_;
  bool refused_ = false;
};

}  // namespace kestrovan::http
