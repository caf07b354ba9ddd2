#pragma once
// What follows one send of a request, decided from how it ended: a pure function of the
// delivery's record and the time, so that every path is tested without a network.

#include <chrono>
#include <optional>

namespace kestrovan::http {

/// How one send ended. Every case but kDone is one where nothing of the request was processed,
/// so it may go out again.
enum class SendEnd {
  kDone,
  // The server said it did not process it: sent again on a new connection (a resend).
  kRefused,
  // It waited too long to share a connection another exchange is opening: nothing was sent.
  kGaveUpSharing,
  // No socket could be opened for want of a descriptor: nothing was sent.
  kOutOfDescriptors,
  // The name lookup's thread could not start (a process limit): nothing was sent.
  kOutOfThreads,
};

/// What the delivery knows when a send ends.
struct DeliveryRecord {
  using Clock = std::chrono::steady_clock;
  /// Sends the server refused so far.
  int resends = 0;
  /// The running libcurl's refusals can be told from failures after the server read the request.
  bool mayResend = false;
  /// Other transfers still in flight: one of them may let go of a descriptor when it ends.
  std::size_t othersInFlight = 0;
  /// When waiting for descriptors is given up, and the back-off of the next such wait.
  Clock::time_point descriptorsGiveUpAt;
  std::chrono::milliseconds backOff{50};
  /// The attempt's deadline, if it has one.
  std::optional<Clock::time_point> deadline;
};

enum class NextStep {
  // The send's outcome is the delivery's.
  kFinish,
  // Refused more often than a resend allows: fails with "server refused the request N times".
  kRefusedTooOften,
  // Sent again at once: on a new connection after a refusal, on its own one after giving up sharing.
  kResend,
  kOpenOwnConnection,
  // Sent again once another transfer ends, or at `until`.
  kAwaitDescriptor,
  kAwaitThread,
};

struct DeliveryStep {
  NextStep next = NextStep::kFinish;
  std::chrono::steady_clock::time_point until{};
};

/// The step after a send that ended as `end`, `now`.
DeliveryStep decideAfterSend(SendEnd end, const DeliveryRecord& record, std::chrono::steady_clock::time_point now);

}  // namespace kestrovan::http
