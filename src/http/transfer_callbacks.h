#pragma once
// libcurl's callbacks for one exchange: the answer's head and body (at most kMaxAnswerBytes),
// the request body, the sockets, the connection's readiness and the TLS handshake's time
// limit, and the informational lines that tell whether a failed request was processed. No
// exception leaves them: one caught ends the transfer (callback_guard.h).

#include <vector>

#include "errors/result.h"
#include "http/curl_options.h"
#include "http/exchange.h"
#include "http/message.h"

namespace kestrovan::http {

/// Points every callback of `setter`'s handle at `state`.
void setCallbacks(OptionSetter& setter, ExchangeState& state);

/// Whether the headers announce a gzip-coded body.
bool isGzipCoded(const std::vector<Header>& headers);

/// Whether the server said it did not process the request: from the exchange's own lines
/// and, alongside others, from what the others learnt of its stream's connection.
bool notProcessed(ExchangeState& state);

/// Asked by the loop while the exchange runs: true, once it has waited `shareWait` for a
/// connection another exchange is still opening, without a connection of its own under way.
/// Nothing was sent, so the loop may end the transfer and the exchange start over alone.
bool giveUpWaitingToShare(ExchangeState& state, ExchangeState::Clock::time_point now);

/// Asked by the loop while the exchange runs (libcurl before 8.3): whether it opened an HTTP/2
/// connection whose server settings may not have been read yet, which no other transfer may join.
bool holdsNewStreamsBack(const ExchangeState& state, ExchangeState::Clock::time_point now);

}  // namespace kestrovan::http
