#pragma once
// libcurl is C: an exception must not leave one of its callbacks. A callback's body runs
// inside `guarded`, which keeps what went wrong without allocating (it may be memory that
// ran out) and hands libcurl the value that ends the transfer.

#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

namespace kestrovan::http {

/// The first failure caught inside a callback of one exchange, as a short text.
class CallbackFailure {
 public:
  void note(const char* text) noexcept {
    if (set()) return;
    std::strncpy(text_.data(), text, text_.size() - 1);
  }
  bool set() const noexcept { return text_[0] != '\0'; }
  std::string_view text() const noexcept { return text_.data(); }

 private:
  std::array<char, 128> text_{};
};

/// `body()`, or `failed` once it threw; the exception is noted in `failure`.
template <typename Value, typename Body>
Value guarded(CallbackFailure& failure, Value failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    failure.note("out of memory");
  } catch (const std::exception& e) {
    failure.note(e.what());
  } catch (...) {
    failure.note("unexpected failure in a libcurl callback");
  }
  return failed;
}

}  // namespace kestrovan::http
