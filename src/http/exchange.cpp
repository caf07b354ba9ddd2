/*
 * Ties an easy handle to the loop that runs it, from creation to removal, and answers the loop's
 * questions from the state the callbacks write.
 */
#include "http/exchange.h"

#include <algorithm>

#include "http/connection_callbacks.h"
#include "http/curl_global.h"

namespace kestrovan::http {
namespace {

CURL* initialisedEasyHandle() {
  ensureCurlInitialised();
  return curl_easy_init();
}

}  // namespace

Exchange::Exchange() : handle(initialisedEasyHandle()) { state.easy = handle.get(); }

Exchange::~Exchange() {
  if (loop_ != nullptr) loop_->remove(*this);
  handle.reset();
}

void Exchange::runIn(TransferLoop& loop) {
  loop_ = &loop;
  // Set before add(), so that no callback run by the loop finds it null.
  state.resend.goaways = &loop.goaways();
  loop.add(*this);
}

bool Exchange::holdsBack(Clock::time_point now) const { return gate.mayHoldBack && holdsNewStreamsBack(state, now); }

void Exchange::loopFailed(const std::string& why) {
  // Keeps a byte for the terminator: with CURL_ERROR_SIZE at 256, a 300-byte `why` is cut to 255.
  const std::size_t length = std::min(why.size(), state.errorBuffer.size() - 1);
  std::copy_n(why.data(), length, state.errorBuffer.data());
  state.errorBuffer[length] = '\0';
}

bool Exchange::givesUp(Clock::time_point now) { return giveUpWaitingToShare(state, now); }

}  // namespace kestrovan::http
