#include "http/delivery_step.h"

#include <algorithm>

#include "http/resend/resend.h"

namespace kestrovan::http {

DeliveryStep decideAfterSend(SendEnd end, const DeliveryRecord& record, std::chrono::steady_clock::time_point now) {
  switch (end) {
    case SendEnd::kDone: return {};
    case SendEnd::kGaveUpSharing: return {.next = NextStep::kOpenOwnConnection};
    case SendEnd::kRefused:
      // On a libcurl those rules were not checked against, a refusal cannot be told from a
      // failure after the server read the request: nothing is sent twice.
      if (!record.mayResend) return {};
      if (record.resends == kMaxResends) return {.next = NextStep::kRefusedTooOften};
      return {.next = NextStep::kResend};
    case SendEnd::kOutOfDescriptors: {
      // With nothing else in flight, no descriptor can come free: waiting would only delay the failure.
      if (record.othersInFlight == 0 || now >= record.descriptorsGiveUpAt) return {};
      auto until = std::min(now + record.backOff, record.descriptorsGiveUpAt);
      if (record.deadline) until = std::min(until, *record.deadline);
      return {.next = NextStep::kAwaitDescriptor, .until = until};
    }
    case SendEnd::kOutOfThreads: {
      // Any thread of the user's processes that ends makes room, not only ours: waited for even
      // with nothing else in flight, for as long as a descriptor would be.
      if (now >= record.descriptorsGiveUpAt) return {};
      auto until = std::min(now + record.backOff, record.descriptorsGiveUpAt);
      if (record.deadline) until = std::min(until, *record.deadline);
      return {.next = NextStep::kAwaitThread, .until = until};
    }
  }
  return {};
}

}  // namespace kestrovan::http
