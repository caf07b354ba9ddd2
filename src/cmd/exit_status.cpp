#include "cmd/exit_status.h"

#include <cassert>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kestrovan::cmd {
namespace {

// One sentinel error per signal, made on first use and never dropped: a stopped run's report
// wraps its signal's, and Error::is finds it through the wraps the tree adds on the way up.
struct StopMarks {
  std::mutex mutex;
  std::map<int, Error> bySignal;  // guarded by mutex
};

StopMarks& stopMarks() {
  static StopMarks marks;
  return marks;
}

const Error& markOf(int signal) {
  StopMarks& marks = stopMarks();
  const std::lock_guard lock(marks.mutex);
  auto found = marks.bySignal.find(signal);
  if (found == marks.bySignal.end()) {
    found = marks.bySignal.emplace(signal, Error("stopped by signal " + std::to_string(signal))).first;
  }
  return found->second;  // a map's elements stay where they are
}

std::optional<int> markedSignal(const Error& error) {
  StopMarks& marks = stopMarks();
  const std::lock_guard lock(marks.mutex);
  for (const auto& [signal, mark] : marks.bySignal) {
    if (error.is(mark)) return signal;
  }
  return std::nullopt;
}

}  // namespace

ExitStatus ExitStatus::failure(Error report) {
  ExitStatus status;
  status.report_ = std::move(report);
  return status;
}

ExitStatus ExitStatus::interrupted(int signal, Error report) {
  ExitStatus status = failure(std::move(report));
  status.signal_ = signal;
  return status;
}

const Error& ExitStatus::report() const {
  assert(!ok());
  return *report_;
}

Error stoppedBy(int signal, std::string summary) { return Error::wrap(std::move(summary), markOf(signal)); }

ExitStatus exitStatusOf(const Status& executed) {
  if (executed.ok()) return ExitStatus::success();
  if (const std::optional<int> signal = markedSignal(executed.error())) {
    return ExitStatus::interrupted(*signal, executed.error());
  }
  return ExitStatus::failure(executed.error());
}

}  // namespace kestrovan::cmd
