#include "http/failure_text.h"

#include <cctype>
#include <string_view>

namespace kestrovan::http {
namespace {

// "Could not resolve host" reads "could not resolve host"; "HTTP/2 stream ..." stays as it is.
std::string lowerFirst(std::string text) {
  const auto upper = [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; };
  if (!text.empty() && (text.size() == 1 || !upper(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string withoutPrefix(std::string_view text, std::string_view prefix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return std::string(text);
}

}  // namespace

std::string describeFailure(CURLcode code, const ExchangeState& state) {
  if (state.callbackFailure.set()) return std::string(state.callbackFailure.text());
  if (state.handshakeTimedOut) return "TLS handshake timeout";
  if (code == CURLE_SEND_FAIL_REWIND || state.rewindRefused)
    return "connection lost after the request was sent; not sent again";
  const std::string detail = *state.errorBuffer != '\0' ? state.errorBuffer : curl_easy_strerror(code);
  if (code == CURLE_COULDNT_CONNECT) {
    long osError = 0;
    if (curl_easy_getinfo(state.easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0) {
      return Error::errnoText(static_cast<int>(osError));
    }
    // libcurl keeps no errno of a socket it could not open ("too many open files").
    if (state.socketErrno != 0) return Error::errnoText(state.socketErrno);
  }
  if (code == CURLE_PEER_FAILED_VERIFICATION) {
    return "certificate verify failed: " + withoutPrefix(withoutPrefix(detail, "SSL certificate problem: "), "SSL: ");
  }
  return lowerFirst(detail);
}

}  // namespace kestrovan::http
