#pragma once
// A thread joined by its owner's destructor: what std::jthread gives without the stop token,
// for the standard libraries that lack it (libc++ 16).

#include <concepts>
#include <thread>
#include <utility>

namespace kestrovan::bench {

/// Owns at most one running thread and joins it before letting go: on destruction, and before
/// taking another by move assignment. Move-only.
class JoiningThread {
 public:
  JoiningThread() = default;
  template <std::invocable Function>
  explicit JoiningThread(Function function) : thread_(std::move(function)) {}
  ~JoiningThread() { join(); }
  JoiningThread(JoiningThread&&) noexcept = default;
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;

  /// Waits for the thread to end; nothing to do when there is none or it was joined.
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace kestrovan::bench
