#pragma once
// How a command line ended: success, failure, or cut short by a stop signal. main alone turns
// it into the process's exit status; nothing below main reads a global to decide it.

#include <optional>
#include <string>

#include "errors/result.h"

namespace kestrovan::cmd {

class [[nodiscard]] ExitStatus {
 public:
  static ExitStatus success() { return ExitStatus(); }
  /// Failed; `report` goes to standard error as it is.
  static ExitStatus failure(Error report);
  /// Cut short by the stop signal `signal`; `report` says what was left undone.
  static ExitStatus interrupted(int signal, Error report);

  bool ok() const { return !report_.has_value(); }
  /// What a failed or interrupted command line reports.
  const Error& report() const;
  /// The stop signal that cut the command line short, if one did.
  std::optional<int> stopSignal() const { return signal_; }

 private:
  std::optional<Error> report_;
  std::optional<int> signal_;
};

/// A run's report when the stop signal `signal` cut it short: `summary` is its text, and a mark
/// of the signal rides along, which exitStatusOf finds through every error that wraps it.
Error stoppedBy(int signal, std::string summary);

/// What executing a command tree returned: interrupted when its error holds a stoppedBy mark.
ExitStatus exitStatusOf(const Status& executed);

}  // namespace kestrovan::cmd
