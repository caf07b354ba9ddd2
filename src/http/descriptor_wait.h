#pragma once
// Out of file descriptors, libcurl cannot open a socket and would fail the exchange with
// "couldn't connect". Nothing was sent then, so the exchange waits for a descriptor to come
// free and starts over; the wait is bounded and wakes early when another transfer ends.

#include <chrono>
#include <cstdint>
#include <optional>

#include "http/transfer_loop.h"

namespace kestrovan::http {

/// The waits of one exchange, at most `limit` in all.
class DescriptorWait {
 public:
  using Clock = std::chrono::steady_clock;

  DescriptorWait(TransferLoop* loop, std::chrono::milliseconds limit);

  /// Marks the start of a send: a transfer ending after it wakes the next wait.
  void sendStarting();
  /// Waits until a transfer of the loop has ended since the send started, or for a back-off
  /// that doubles from 50 ms up to 1 s, never past `deadline`; false, without waiting, once
  /// the limit is spent.
  bool await(const std::optional<Clock::time_point>& deadline);

 private:
  TransferLoop* loop_;
  Clock::time_point giveUpAt_;
  std::chrono::milliseconds backOff_{50};
  std::uint64_t endedBefore_ = 0;
};

}  // namespace kestrovan::http
