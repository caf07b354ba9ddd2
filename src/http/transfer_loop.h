#pragma once
// Many exchanges' transfers at once on one libcurl multi handle, driven by a thread of its own:
// HTTP/2 transfers to one host share one connection as streams, HTTP/1.1 ones take one
// connection each. Callers keep their own blocking code: perform() returns when their transfer
// is over, while everyone else's goes on.

#include <curl/curl.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/connection_id.h"
#include "http/curl_handles.h"

namespace kestrovan::http {

class TransferLoop {
 public:
  /// Starts the thread; the multi handle has its own connections, apart from the process-wide pool.
  TransferLoop();
  /// Stops the thread once every transfer handed in is over.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  /// Runs `easy` to its end as curl_easy_perform would, from any thread. Its callbacks run on the
  /// loop's thread while the caller waits, so they may touch what the caller owns.
  CURLcode perform(CURL* easy);

  /// Keeps the lowest last stream of the GOAWAYs that connection `connection` received, for
  /// the other exchanges on it, whose own lines do not tell of it.
  void noteGoaway(ConnectionId connection, std::uint32_t lastStream);
  /// The last stream noted for `connection`, if a GOAWAY was.
  std::optional<std::uint32_t> goawayLastStream(ConnectionId connection) const;

 private:
  void run();
  // Adds the handles handed in since the last turn; false once the loop may stop.
  bool takeNewTransfers();
  void collectFinished();

  // A caller of perform() waiting for its transfer: woken alone when that one ends, so that
  // one transfer's end does not wake every waiting caller.
  struct Waiter {
    std::optional<CURLcode> outcome;
    std::condition_variable finished;
  };
  void finish(CURL* easy, CURLcode code);

  MultiHandle multi_;
  std::mutex mutex_;
  std::vector<CURL*> handedIn_;
  // Each transfer handed in and not yet returned.
  std::map<CURL*, Waiter*> waiters_;
  bool stopping_ = false;
  // Callers inside perform(), which the destructor waits out.
  int callersInside_ = 0;
  std::condition_variable allCallersOut_;
  mutable std::mutex goawayMutex_;
  std::map<ConnectionId, std::uint32_t> goawayLastStreams_;
  std::thread thread_;
};

}  // namespace kestrovan::http
