/*
 * Registers the callbacks of one easy handle and gives them all the same ExchangeState, so what
 * they record during a transfer ends up in one place for the code that ran it.
 */
#include "http/transfer_callbacks.h"

#include "http/answer_callbacks.h"
#include "http/connection_callbacks.h"
#include "http/request_body_callbacks.h"
#include "http/resend/line_callbacks.h"

namespace kestrovan::http {

// libcurl keeps only the address of `state`, so the state must stay where it is for as long as the
// handle can still call back.
void setCallbacks(OptionSetter& setter, ExchangeState& state) {
  // Each function needs its own data option, as libcurl passes a callback only the pointer set for
  // it. Progress calls stay off until CURLOPT_NOPROGRESS is 0, and the debug function is called
  // only while CURLOPT_VERBOSE is 1. Seeking lets libcurl rewind a body it has begun to read and
  // must send again.
  setter.set(CURL_OPTION(CURLOPT_WRITEFUNCTION), onBody)
      .set(CURL_OPTION(CURLOPT_WRITEDATA), &state)
      .set(CURL_OPTION(CURLOPT_HEADERFUNCTION), onHeader)
      .set(CURL_OPTION(CURLOPT_HEADERDATA), &state)
      .set(CURL_OPTION(CURLOPT_READFUNCTION), onReadBody)
      .set(CURL_OPTION(CURLOPT_READDATA), &state)
      .set(CURL_OPTION(CURLOPT_SEEKFUNCTION), onSeekBody)
      .set(CURL_OPTION(CURLOPT_SEEKDATA), &state)
      .set(CURL_OPTION(CURLOPT_PREREQFUNCTION), onConnectionReady)
      .set(CURL_OPTION(CURLOPT_PREREQDATA), &state)
      .set(CURL_OPTION(CURLOPT_RESOLVER_START_FUNCTION), onResolverStart)
      .set(CURL_OPTION(CURLOPT_RESOLVER_START_DATA), &state)
      .set(CURL_OPTION(CURLOPT_OPENSOCKETFUNCTION), onOpenSocket)
      .set(CURL_OPTION(CURLOPT_OPENSOCKETDATA), &state)
      .set(CURL_OPTION(CURLOPT_SOCKOPTFUNCTION), onSocket)
      .set(CURL_OPTION(CURLOPT_SOCKOPTDATA), &state)
      .set(CURL_OPTION(CURLOPT_XFERINFOFUNCTION), onProgress)
      .set(CURL_OPTION(CURLOPT_XFERINFODATA), &state)
      .set(CURL_OPTION(CURLOPT_NOPROGRESS), 0L)
      // The informational lines carry the HTTP/2 stream and GOAWAY signals; nothing is printed.
      .set(CURL_OPTION(CURLOPT_DEBUGFUNCTION), onDebug)
      .set(CURL_OPTION(CURLOPT_DEBUGDATA), &state)
      .set(CURL_OPTION(CURLOPT_VERBOSE), 1L);
}

}  // namespace kestrovan::http
