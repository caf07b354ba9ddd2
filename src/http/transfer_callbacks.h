#pragma once
// libcurl's callbacks for one exchange: the answer's head and body, the request body, the
// connection's readiness and the TLS handshake's time limit, and the informational lines
// that tell whether a failed request was processed.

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

}  // namespace kestrovan::http
