#pragma once
// Points libcurl's callbacks for one exchange at its state. Each concern's callbacks live in a
// file of their own: answer_callbacks, request_body_callbacks, connection_callbacks and
// resend/line_callbacks. No exception leaves them: one caught ends the transfer (callback_guard.h).

#include "http/curl_options.h"
#include "http/exchange.h"

namespace kestrovan::http {

/// Points every callback of `setter`'s handle at `state`.
void setCallbacks(OptionSetter& setter, ExchangeState& state);

}  // namespace kestrovan::http
