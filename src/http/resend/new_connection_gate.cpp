/*
 * Times a new connection's two phases, opening and freshly ready, each against its own full
 * `bound`.
 */
#include "http/resend/new_connection_gate.h"

namespace kestrovan::http {

bool holdsNewStreamsBack(const OwnConnection& connection, bool answerStarted, OwnConnection::Clock::time_point now,
                         std::chrono::milliseconds bound) {
  if (answerStarted || !connection.openingSince) return false;
  // `http2` is not consulted yet: while opening, any protocol holds others back.
  if (!connection.readyAt) return now - *connection.openingSince < bound;
  return connection.http2 && now - *connection.readyAt < bound;
}

}  // namespace kestrovan::http
