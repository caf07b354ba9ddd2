#include "http/exchange.h"

#include "http/connection_callbacks.h"
#include "http/curl_global.h"

namespace kestrovan::http {
namespace {

CURL* initialisedEasyHandle() {
  ensureCurlInitialised();
  return curl_easy_init();
}

}  // namespace

Exchange::Exchange() : handle(initialisedEasyHandle()) {
  state.easy = handle.get();
  state.errorBuffer = errorBuffer.data();
}

Exchange::~Exchange() {
  if (loop_ != nullptr) loop_->remove(*this);
  handle.reset();
}

void Exchange::runIn(TransferLoop& loop) {
  loop_ = &loop;
  state.resend.goaways = &loop.goaways();
  loop.add(*this);
}

bool Exchange::holdsBack(Clock::time_point now) const { return gate.mayHoldBack && holdsNewStreamsBack(state, now); }

bool Exchange::givesUp(Clock::time_point now) { return giveUpWaitingToShare(state, now); }

}  // namespace kestrovan::http
