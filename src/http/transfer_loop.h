#pragma once
// Every transfer of the run on one libcurl multi handle, driven by the thread that owns it:
// HTTP/2 transfers to one host share one connection as streams, HTTP/1.1 ones take one
// connection each. A turn lets libcurl work until something happens; after it the loop hands
// over whom it woke: the owners of the transfers that ended and of the timers that came.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "http/curl_handles.h"
#include "http/resend/goaway_registry.h"
#include "posix/clock.h"

namespace kestrovan::http {

/// Whom a transfer or a timer belongs to, handed back when it wakes them; 0 is no one.
using WakeTag = std::uint64_t;

/// What the loop runs: an easy handle, set up by its owner, and what the loop writes back.
class LoopTransfer {
 public:
  using Clock = std::chrono::steady_clock;

  LoopTransfer() = default;
  LoopTransfer(const LoopTransfer&) = delete;
  LoopTransfer& operator=(const LoopTransfer&) = delete;
  virtual ~LoopTransfer() = default;

  virtual CURL* easy() const = 0;
  /// It could join another transfer's new HTTP/2 connection, so it waits at the loop's gate
  /// (new_connection_gate.h) until no transfer there holds new streams back.
  virtual bool waitsAtGate() const { return false; }
  /// Asked after each turn while it runs: it opened a connection no other transfer may join yet.
  virtual bool holdsBack(Clock::time_point /*now*/) const { return false; }
  /// Asked at least every kGiveUpCheck while it runs: true ends it there and then, with
  /// CURLE_ABORTED_BY_CALLBACK.
  virtual bool givesUp(Clock::time_point /*now*/) { return false; }
  /// Whether givesUp may ever say true, so that the loop must wake to ask.
  virtual bool mayGiveUp() const { return false; }

  /// Told why, when the loop itself failed and ends the transfer with it.
  virtual void loopFailed(const std::string& /*why*/) {}

  /// How the transfer ended, once it has: written by the loop alone.
  std::optional<CURLcode> ended;
  /// Woken when it ends. Set by its owner.
  WakeTag owner = 0;
};

class TransferLoop {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kGiveUpCheck{100};

  /// The loop reads the time from `clock`, which must outlive it.
  explicit TransferLoop(posix::Clock& clock = posix::Clock::steady());
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  /// Runs `transfer` beside the others; a later turn sets its `ended`. It must be taken out
  /// (remove) or have ended before it is destroyed.
  void add(LoopTransfer& transfer);
  /// Takes `transfer` out, ended or not; nothing if it is not in.
  void remove(LoopTransfer& transfer);

  /// Lets libcurl work until a transfer ended, `until` or a timer came, `wake` (a descriptor, or
  /// -1 for none) is readable, or `writable` (likewise) takes more bytes, whichever comes first;
  /// at once if someone is already woken.
  void turn(Clock::time_point until, int wake, int writable = -1);

  /// Wakes `tag` once `at` has come.
  void wakeAt(Clock::time_point at, WakeTag tag);
  /// Wakes `tag` when the next transfer ends, whichever it is.
  void wakeWhenOneEnds(WakeTag tag);
  /// Whom the loop woke since the last call, by a transfer's end or a timer. A tag may come more
  /// than once, or after its owner stopped waiting: a wake says only "look again".
  std::vector<WakeTag> takeWoken() { return std::exchange(woken_, {}); }

  /// Transfers running or waiting at the gate.
  std::size_t inFlight() const { return running_.size() + waitingAtGate_.size(); }
  /// How many transfers have ended so far: one that ended may have let go of a descriptor.
  std::uint64_t transfersEnded() const { return ended_; }

  /// The time, for the loop and everything it runs.
  posix::Clock& clock() const { return clock_; }

  /// The GOAWAYs read on the loop's connections.
  GoawayRegistry& goaways() { return goaways_; }

 private:
  void start(LoopTransfer& transfer);
  void admitWaiting();
  bool anyHoldsBack(Clock::time_point now) const;
  // curl_multi_perform, then the ended transfers read; false when it failed.
  bool perform();
  void collectEnded();
  // A multi call failed: every transfer ends, told why.
  void failAll(const char* call, CURLMcode code);
  void endGivenUp();
  void end(LoopTransfer& transfer, CURLcode code);
  void wakeTimersDue();
  Clock::time_point wakeFor(Clock::time_point until) const;

  posix::Clock& clock_;
  MultiHandle multi_;
  // In the multi handle, and waiting at the gate in the order added.
  std::vector<LoopTransfer*> running_;
  std::deque<LoopTransfer*> waitingAtGate_;
  std::uint64_t ended_ = 0;
  // Running transfers whose givesUp must be asked as time passes.
  std::size_t mayGiveUp_ = 0;
  // The timers, soonest first; those woken when any transfer ends; whom the loop woke.
  using Timer = std::pair<Clock::time_point, WakeTag>;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
  std::vector<WakeTag> wakeOnEnd_;
  std::vector<WakeTag> woken_;
  GoawayRegistry goaways_;
};

}  // namespace kestrovan::http
