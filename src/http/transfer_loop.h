#pragma once
// Many exchanges' transfers at once on one libcurl multi handle, driven by a thread of its own:
// HTTP/2 transfers to one host share one connection as streams, HTTP/1.1 ones take one
// connection each. Callers keep their own blocking code: perform() returns when their transfer
// is over, while everyone else's goes on.

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/resend/connection_id.h"
#include "http/curl_handles.h"

namespace kestrovan::http {

/// A transfer's part in the loop's gate, where libcurl sends streams on a new HTTP/2 connection
/// before it knows the server's settings (new_connection_gate.h).
struct TransferGate {
  /// The transfer could join another's connection: it is added to the multi handle only while no
  /// transfer there holds new streams back, one at a time, in the order handed in.
  bool waits = false;
  /// Asked on the loop's thread after each turn while the transfer runs: whether it opened a
  /// connection that no other transfer may join yet. Like a callback, it may touch what the
  /// caller owns.
  std::function<bool(std::chrono::steady_clock::time_point now)> holdsBack;
};

class TransferLoop {
 public:
  /// Starts the thread; the multi handle has its own connections, apart from the process-wide pool.
  TransferLoop();
  /// Stops the thread once every transfer handed in is over.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  using Clock = std::chrono::steady_clock;
  /// Asked on the loop's thread, every kGiveUpCheckMs or sooner while its transfer runs: true
  /// ends the transfer there and then. Like a callback, it may touch what the caller owns.
  using GiveUp = std::function<bool(Clock::time_point now)>;
  static constexpr int kGiveUpCheckMs = 100;

  /// Runs `easy` to its end as curl_easy_perform would, from any thread. Its callbacks run on the
  /// loop's thread while the caller waits, so they may touch what the caller owns. A transfer
  /// ended by `giveUp` returns CURLE_ABORTED_BY_CALLBACK.
  CURLcode perform(CURL* easy, GiveUp giveUp = {}, TransferGate gate = {});

  /// How many transfers have ended so far.
  std::uint64_t transfersEnded() const;
  /// Returns once more than `ended` transfers have ended, at `until`, or when the loop stops,
  /// whichever comes first: an ended transfer may have let go of what another waits for.
  void awaitEndAfter(std::uint64_t ended, Clock::time_point until);

  /// Keeps the lowest last stream of the GOAWAYs that connection `connection` received, for
  /// the other exchanges on it, whose own lines do not tell of it.
  void noteGoaway(ConnectionId connection, std::uint32_t lastStream);
  /// The last stream noted for `connection`, if a GOAWAY was.
  std::optional<std::uint32_t> goawayLastStream(ConnectionId connection) const;

 private:
  void run();
  // Adds the handles handed in since the last turn, but those that wait at the gate; false
  // once the loop may stop.
  bool takeNewTransfers();
  // Adds the transfers waiting at the gate while none in the multi handle holds them back;
  // libcurl picks each one's connection before the next goes in.
  void admitWaiting();
  bool anyHoldsBack() const;
  void collectFinished();
  // Ends the transfers whose GiveUp says so; the poll's limit in milliseconds till the next check.
  int endGivenUp();

  // A caller of perform() waiting for its transfer: woken alone when that one ends, so that
  // one transfer's end does not wake every waiting caller.
  struct Waiter {
    std::optional<CURLcode> outcome;
    std::condition_variable finished;
  };
  void finish(CURL* easy, CURLcode code);

  struct Transfer {
    CURL* easy;
    GiveUp giveUp;
    TransferGate gate;
  };
  void add(Transfer& transfer);

  MultiHandle multi_;
  mutable std::mutex mutex_;
  std::vector<Transfer> handedIn_;
  // The transfers in the multi handle that may be given up; the loop's thread alone uses it.
  std::map<CURL*, GiveUp> givingUp_;
  // The gate, on the loop's thread alone: transfers waiting at it, in the order handed in, and
  // those in the multi handle that may hold them back.
  std::deque<Transfer> waitingAtGate_;
  std::map<CURL*, std::function<bool(Clock::time_point)>> mayHoldBack_;
  // Each transfer handed in and not yet returned.
  std::map<CURL*, Waiter*> waiters_;
  bool stopping_ = false;
  // Callers inside perform(), which the destructor waits out.
  int callersInside_ = 0;
  std::condition_variable allCallersOut_;
  std::uint64_t ended_ = 0;
  std::condition_variable anEnd_;
  mutable std::mutex goawayMutex_;
  std::map<ConnectionId, std::uint32_t> goawayLastStreams_;
  std::thread thread_;
};

}  // namespace kestrovan::http
