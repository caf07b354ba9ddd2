#include "http/new_connection_gate.h"

#include <curl/curl.h>

namespace kestrovan::http {

bool streamsPrecedeSettings() {
  // From 8.3 libcurl names every refused stream (its HTTP/2 trace), and such a request is sent again.
  static const bool precede = curl_version_info(CURLVERSION_NOW)->version_num < 0x080300;
  return precede;
}

bool holdsNewStreamsBack(const OwnConnection& connection, bool answerStarted, OwnConnection::Clock::time_point now,
                         std::chrono::milliseconds bound) {
  if (answerStarted || !connection.openingSince) return false;
  if (!connection.readyAt) return now - *connection.openingSince < bound;
  return connection.http2 && now - *connection.readyAt < bound;
}

}  // namespace kestrovan::http
