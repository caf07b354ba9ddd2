#include "http/transfer_loop.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <string>

#include "http/curl_global.h"

namespace kestrovan::http {
namespace {

MultiHandle makeMulti() {
  ensureCurlInitialised();
  MultiHandle multi(curl_multi_init());
  if (multi) curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  return multi;
}

}  // namespace

TransferLoop::TransferLoop(posix::Clock& clock) : clock_(clock), multi_(makeMulti()) {}

TransferLoop::~TransferLoop() {
  for (LoopTransfer* transfer : running_) curl_multi_remove_handle(multi_.get(), transfer->easy());
}

void TransferLoop::add(LoopTransfer& transfer) {
  transfer.ended.reset();
  if (transfer.waitsAtGate()) {
    waitingAtGate_.push_back(&transfer);
  } else {
    start(transfer);
  }
}

void TransferLoop::start(LoopTransfer& transfer) {
  // Each handle points back at its transfer, for the loop alone.
  curl_easy_setopt(transfer.easy(), CURLOPT_PRIVATE, &transfer);
  if (!multi_ || curl_multi_add_handle(multi_.get(), transfer.easy()) != CURLM_OK) {
    end(transfer, CURLE_OUT_OF_MEMORY);
    return;
  }
  running_.push_back(&transfer);
  if (transfer.mayGiveUp()) ++mayGiveUp_;
}

void TransferLoop::remove(LoopTransfer& transfer) {
  std::erase(waitingAtGate_, &transfer);
  if (std::erase(running_, &transfer) == 0) return;
  curl_multi_remove_handle(multi_.get(), transfer.easy());
  if (transfer.mayGiveUp()) --mayGiveUp_;
}

void TransferLoop::end(LoopTransfer& transfer, CURLcode code) {
  remove(transfer);
  transfer.ended = code;
  ++ended_;
  if (transfer.owner != 0) woken_.push_back(transfer.owner);
  woken_.insert(woken_.end(), wakeOnEnd_.begin(), wakeOnEnd_.end());
  wakeOnEnd_.clear();
}

void TransferLoop::wakeAt(Clock::time_point at, WakeTag tag) { timers_.emplace(at, tag); }

void TransferLoop::wakeWhenOneEnds(WakeTag tag) {
  if (tag != 0) wakeOnEnd_.push_back(tag);
}

void TransferLoop::wakeTimersDue() {
  const Clock::time_point now = clock_.now();
  while (!timers_.empty() && timers_.top().first <= now) {
    // No one's timers only shorten the poll.
    if (timers_.top().second != 0) woken_.push_back(timers_.top().second);
    timers_.pop();
  }
}

bool TransferLoop::anyHoldsBack(Clock::time_point now) const {
  return std::ranges::any_of(running_, [&](const LoopTransfer* transfer) { return transfer->holdsBack(now); });
}

void TransferLoop::admitWaiting() {
  while (!waitingAtGate_.empty() && !anyHoldsBack(clock_.now())) {
    LoopTransfer& transfer = *waitingAtGate_.front();
    waitingAtGate_.pop_front();
    start(transfer);
    // libcurl takes a connection for it, or begins opening one, within this call.
    if (!perform()) return;
  }
}

void TransferLoop::failAll(const char* call, CURLMcode code) {
  const std::string why = std::string(call) + ": " + curl_multi_strerror(code);
  while (!running_.empty() || !waitingAtGate_.empty()) {
    LoopTransfer& transfer = running_.empty() ? *waitingAtGate_.front() : *running_.back();
    transfer.loopFailed(why);
    end(transfer, CURLE_RECV_ERROR);
  }
}

bool TransferLoop::perform() {
  int running = 0;
  if (const CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK) {
    failAll("curl_multi_perform", code);
    return false;
  }
  collectEnded();
  return true;
}

void TransferLoop::collectEnded() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    char* owner = nullptr;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    if (owner != nullptr) end(*reinterpret_cast<LoopTransfer*>(owner), message->data.result);
  }
}

void TransferLoop::endGivenUp() {
  if (mayGiveUp_ == 0) return;
  const Clock::time_point now = clock_.now();
  // Ending one erases it in place, which moves the next one to its index: no copy of the list
  // on every turn.
  for (std::size_t i = 0; i < running_.size();) {
    LoopTransfer& transfer = *running_[i];
    if (transfer.mayGiveUp() && transfer.givesUp(now)) {
      end(transfer, CURLE_ABORTED_BY_CALLBACK);
    } else {
      ++i;
    }
  }
}

TransferLoop::Clock::time_point TransferLoop::wakeFor(Clock::time_point until) const {
  if (!woken_.empty()) return Clock::time_point::min();
  if (!timers_.empty()) until = std::min(until, timers_.top().first);
  // A wait to share may be given up, and a gate held shut opens, with time alone.
  const bool timeMatters = !waitingAtGate_.empty() || mayGiveUp_ > 0;
  return timeMatters ? std::min(until, clock_.now() + kGiveUpCheck) : until;
}

void TransferLoop::turn(Clock::time_point until, int wake, int writable) {
  // Transfers added since the last turn go through the gate now, not after a poll's wait.
  admitWaiting();
  const Clock::time_point wakeBy = wakeFor(until);
  // With nothing in flight only time can wake the loop (or the wake descriptor).
  if (running_.empty() && waitingAtGate_.empty() && woken_.empty()) clock_.idleUntil(wakeBy);
  // Compared before subtracting: a wake at the clock's minimum means at once, not an overflow.
  const Clock::time_point now = clock_.now();
  int timeoutMs = 0;
  if (wakeBy > now) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeBy - now);
    timeoutMs = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000));
  }
  // Only the descriptors given, in a packed array.
  std::array<curl_waitfd, 2> extra{};
  unsigned extras = 0;
  if (wake >= 0) extra[extras++] = {.fd = wake, .events = CURL_WAIT_POLLIN, .revents = 0};
  if (writable >= 0) extra[extras++] = {.fd = writable, .events = CURL_WAIT_POLLOUT, .revents = 0};
  const CURLMcode polled =
      multi_ ? curl_multi_poll(multi_.get(), extras > 0 ? extra.data() : nullptr, extras, timeoutMs, nullptr)
             : CURLM_BAD_HANDLE;
  // A poll that fails returns at once: ending the transfers is what keeps the caller from turning
  // again and again without a wait.
  if (polled != CURLM_OK) {
    failAll("curl_multi_poll", polled);
    // Waits on, without libcurl, for what the caller waits for besides transfers.
    std::array<pollfd, 2> woken{
        {{.fd = wake, .events = POLLIN, .revents = 0}, {.fd = writable, .events = POLLOUT, .revents = 0}}};
    ::poll(woken.data(), woken.size(), timeoutMs);
    wakeTimersDue();
    return;
  }
  if (perform()) {
    endGivenUp();
    admitWaiting();
  }
  wakeTimersDue();
}

}  // namespace kestrovan::http
