/*
 * Keeps each error's text and optional cause in a shared state, whose address serves as the
 * error's identity when is() walks the causes.
 */
#include "errors/error.h"

#include <cctype>
#include <cstring>

namespace kestrovan {

Error::Error(std::string text) : state_(std::make_shared<State>(State{std::move(text), nullptr})) {}

// The cause's words are not added to `text`; the cause is kept only as a link for is() to follow.
Error Error::wrap(std::string text, const Error& cause) {
  return Error(std::make_shared<State>(State{std::move(text), std::make_shared<const Error>(cause)}));
}

std::string Error::errnoText(int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

Error Error::fromErrno(std::string_view op, std::string_view path, int errnum) {
  std::string text;
  text.reserve(op.size() + path.size() + 32);
  text.append(op).append(" ").append(path).append(": ").append(errnoText(errnum));
  return Error(std::move(text));
}

bool Error::is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    // Compares state pointers, not texts: two errors built separately from the same words do not
    // match.
    if (e->state_ == target.state_) return true;
  }
  return false;
}

}  // namespace kestrovan
