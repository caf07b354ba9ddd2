#include "http/request_body_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kestrovan::http {

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const size_t n = std::min(size * count, state.request.bytes.size() - state.request.sent);
  std::memcpy(buffer, state.request.bytes.data() + state.request.sent, n);
  state.request.sent += n;
  return n;
}

bool refuseRewind(RequestBody& request) {
  if (request.sent == 0) return false;
  request.rewindRefused = true;
  return true;
}

// libcurl sends a request again on a fresh connection when a reused one dies before the
// answer. Once body bytes have left, the service may have taken the upload already, so the
// body is not rewound and the attempt fails instead of uploading the file twice. A request
// the server said it did not process is then sent again by exchange() itself.
int onSeekBody(void* user, curl_off_t offset, int origin) {
  ExchangeState& state = stateOf(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return refuseRewind(state.request) ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
}

}  // namespace kestrovan::http
