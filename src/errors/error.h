#pragma once
// Errors as cheap values: a text, an optional wrapped cause, and an identity that
// sentinels keep through wrapping so callers can ask "is this, or does it wrap, X?".

#include <memory>
#include <string>
#include <string_view>

namespace kestrovan {

class Error {
 public:
  /// A new error with its own identity.
  explicit Error(std::string text);

  /// An error whose text is `text` and that keeps `cause` reachable (Go's %w).
  static Error wrap(std::string text, const Error& cause);

  /// "OP PATH: reason" from an errno value, the reason in lower case ("permission denied").
  static Error fromErrno(std::string_view op, std::string_view path, int errnum);

  /// The system's lower-cased description of an errno value.
  static std::string errnoText(int errnum);

  const std::string& text() const { return state_->text; }
  const Error* cause() const { return state_->cause.get(); }

  /// True when this error or any error it wraps has the identity of `target`.
  bool is(const Error& target) const;

 private:
  struct State {
    std::string text;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  // Copies share the state, so the state's address is the identity.
  std::shared_ptr<const State> state_;
};

}  // namespace kestrovan
