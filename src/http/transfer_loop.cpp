#include "http/transfer_loop.h"

#include <algorithm>

#include "http/curl_global.h"

namespace kestrovan::http {
namespace {

// How long the loop sleeps when nothing happens; a new transfer or stopping wakes it at once.
constexpr int kIdlePollMs = 1000;

MultiHandle makeMulti() {
  ensureCurlInitialised();
  MultiHandle multi(curl_multi_init());
  if (multi) curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  return multi;
}

}  // namespace

TransferLoop::TransferLoop() : multi_(makeMulti()) {
  if (multi_) thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  anEnd_.notify_all();
  if (!multi_) return;
  curl_multi_wakeup(multi_.get());
  thread_.join();
  // A caller woken for its transfer's end still takes the lock once on its way out of perform().
  std::unique_lock lock(mutex_);
  allCallersOut_.wait(lock, [&] { return callersInside_ == 0; });
}

CURLcode TransferLoop::perform(CURL* easy, GiveUp giveUp, TransferGate gate) {
  if (!multi_) return CURLE_OUT_OF_MEMORY;
  Waiter waiter;
  std::unique_lock lock(mutex_);
  ++callersInside_;
  handedIn_.push_back({easy, std::move(giveUp), std::move(gate)});
  waiters_[easy] = &waiter;
  lock.unlock();
  curl_multi_wakeup(multi_.get());
  lock.lock();
  waiter.finished.wait(lock, [&] { return waiter.outcome.has_value(); });
  if (--callersInside_ == 0) allCallersOut_.notify_all();
  return *waiter.outcome;
}

std::uint64_t TransferLoop::transfersEnded() const {
  const std::lock_guard lock(mutex_);
  return ended_;
}

void TransferLoop::awaitEndAfter(std::uint64_t ended, Clock::time_point until) {
  std::unique_lock lock(mutex_);
  ++callersInside_;
  anEnd_.wait_until(lock, until, [&] { return ended_ > ended || stopping_; });
  if (--callersInside_ == 0) allCallersOut_.notify_all();
}

void TransferLoop::finish(CURL* easy, CURLcode code) {
  const std::lock_guard lock(mutex_);
  const auto at = waiters_.find(easy);
  if (at == waiters_.end()) return;
  Waiter& waiter = *at->second;
  waiters_.erase(at);
  waiter.outcome = code;
  waiter.finished.notify_one();
  ++ended_;
  anEnd_.notify_all();
}

void TransferLoop::noteGoaway(ConnectionId connection, std::uint32_t lastStream) {
  const std::lock_guard lock(goawayMutex_);
  const auto [at, added] = goawayLastStreams_.try_emplace(connection, lastStream);
  if (!added && lastStream < at->second) at->second = lastStream;
}

std::optional<std::uint32_t> TransferLoop::goawayLastStream(ConnectionId connection) const {
  const std::lock_guard lock(goawayMutex_);
  const auto at = goawayLastStreams_.find(connection);
  if (at == goawayLastStreams_.end()) return std::nullopt;
  return at->second;
}

bool TransferLoop::takeNewTransfers() {
  std::vector<Transfer> added;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_ && waiters_.empty()) return false;
    added.swap(handedIn_);
  }
  for (Transfer& transfer : added) {
    if (transfer.gate.waits) {
      waitingAtGate_.push_back(std::move(transfer));
    } else {
      add(transfer);
    }
  }
  return true;
}

void TransferLoop::add(Transfer& transfer) {
  if (curl_multi_add_handle(multi_.get(), transfer.easy) != CURLM_OK) {
    finish(transfer.easy, CURLE_OUT_OF_MEMORY);
    return;
  }
  if (transfer.giveUp) givingUp_.emplace(transfer.easy, std::move(transfer.giveUp));
  if (transfer.gate.holdsBack) mayHoldBack_.emplace(transfer.easy, std::move(transfer.gate.holdsBack));
}

bool TransferLoop::anyHoldsBack() const {
  const Clock::time_point now = Clock::now();
  return std::ranges::any_of(mayHoldBack_, [&](const auto& entry) { return entry.second(now); });
}

void TransferLoop::admitWaiting() {
  while (!waitingAtGate_.empty() && !anyHoldsBack()) {
    Transfer transfer = std::move(waitingAtGate_.front());
    waitingAtGate_.pop_front();
    add(transfer);
    // libcurl takes a connection for it, or begins opening one, within this call.
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collectFinished();
  }
}

void TransferLoop::collectFinished() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    curl_multi_remove_handle(multi_.get(), easy);
    givingUp_.erase(easy);
    mayHoldBack_.erase(easy);
    finish(easy, code);
  }
}

int TransferLoop::endGivenUp() {
  const Clock::time_point now = Clock::now();
  for (auto at = givingUp_.begin(); at != givingUp_.end();) {
    if (!at->second(now)) {
      ++at;
      continue;
    }
    CURL* easy = at->first;
    at = givingUp_.erase(at);
    mayHoldBack_.erase(easy);
    curl_multi_remove_handle(multi_.get(), easy);
    finish(easy, CURLE_ABORTED_BY_CALLBACK);
  }
  // A gate held shut opens with time too.
  return givingUp_.empty() && waitingAtGate_.empty() ? kIdlePollMs : kGiveUpCheckMs;
}

void TransferLoop::run() {
  while (takeNewTransfers()) {
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collectFinished();
    admitWaiting();
    curl_multi_poll(multi_.get(), nullptr, 0, endGivenUp(), nullptr);
  }
}

}  // namespace kestrovan::http
