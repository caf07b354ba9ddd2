#include "http/answer_callbacks.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/exchange.h"
#include "text/ascii.h"

namespace kestrovan::http {
namespace {

// Takes one piece of the answer body; false ends the transfer with the reason in bodyError.
// The body grows as it arrives: nothing is reserved from what the head announces.
bool takeBody(ExchangeState& state, std::string_view chunk) {
  if (state.answer.gzip) {
    Status decoded = state.answer.gzip->write(chunk, state.answer.response.body);
    if (!decoded.ok()) state.answer.bodyError = decoded.error();
    return decoded.ok();
  }
  if (state.answer.response.body.size() + chunk.size() > kMaxAnswerBytes) {
    state.answer.bodyError = Error(kAnswerTooLarge);
    return false;
  }
  state.answer.response.body.append(chunk);
  return true;
}

// Whether the final head announces a plain body beyond the limit, which then fails at once
// instead of being read up to the limit. A Transfer-Encoding overrides the Content-Length
// (RFC 9112 6.3), as libcurl reads it: the length is then a stale one.
bool announcesTooMuch(const ExchangeState& state) {
  if (!state.answer.bodyExpected || state.answer.gzip || state.answer.headStatus == 204 ||
      state.answer.headStatus == 304)
    return false;
  if (findHeader(state.answer.response.headers, "Transfer-Encoding")) return false;
  const std::optional<std::string> length = findHeader(state.answer.response.headers, "Content-Length");
  std::uint64_t announced = 0;
  return length && std::from_chars(length->data(), length->data() + length->size(), announced).ec == std::errc() &&
         announced > kMaxAnswerBytes;
}

// Takes one line of an answer head; false ends the transfer with the reason in bodyError.
bool takeHeaderLine(ExchangeState& state, std::string_view line) {
  auto& headers = state.answer.response.headers;
  // A status line starts a new answer (an interim 1xx answer may come first).
  if (line.starts_with("HTTP/")) {
    headers.clear();
    state.answer.response.statusLine = line;
    state.answer.finalHeadComplete = false;
    const size_t space = line.find(' ');
    state.answer.headStatus =
        space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
  } else if (line.empty()) {
    state.answer.finalHeadComplete = state.answer.headStatus >= 200;
    if (state.answer.finalHeadComplete && isGzipCoded(headers)) state.answer.gzip = std::make_unique<GzipDecoder>();
    if (state.answer.finalHeadComplete && announcesTooMuch(state)) {
      state.answer.bodyError = Error(kAnswerTooLarge);
      return false;
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    headers.push_back({std::string(line.substr(0, colon)), std::string(text::trimSpace(line.substr(colon + 1)))});
  }
  return true;
}

}  // namespace

size_t onBody(char* data, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const std::string_view chunk(data, size * count);
  // Any count but the piece's own ends the transfer.
  return guarded(state.callbackFailure, size_t{0}, [&] { return takeBody(state, chunk) ? chunk.size() : 0; });
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  const std::string_view line(data, size * count);
  return guarded(state.callbackFailure, size_t{0},
                 [&] { return takeHeaderLine(state, text::trimSpace(line)) ? line.size() : 0; });
}

bool isGzipCoded(const std::vector<Header>& headers) {
  const std::optional<std::string> coding = findHeader(headers, "Content-Encoding");
  return coding && sameHeaderName(*coding, "gzip");
}

}  // namespace kestrovan::http
