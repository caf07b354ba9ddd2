#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop. The first is noted and makes a descriptor
// readable, which the upload loop polls beside its sockets, so that work winds down with every
// line whole and the results in written as far as the reader takes them. A repeat of that signal
// (GNU timeout sends it to the process, then to its group) is the same request; any other stop
// signal, or the same one from another sender a second later, forces the stop: nothing waits
// any more, not even on a full standard output, and the run ends at once with its summary.

#include <optional>
#include <string>

namespace kestrovan::posix {

/// Installs the handlers. Call once, early in main, before anything may wait on a stop.
void watchStopSignals();

/// The stop signal the run ends by, if one came: the one that forced the stop, else the first.
/// Atomic loads, no system call.
std::optional<int> stopSignal();

/// The signal that forced the stop, if one did: from then on nothing may wait.
std::optional<int> forcedStop();

/// A descriptor that is readable once a stop signal has come, and stays so; -1 before
/// watchStopSignals.
int stopSignalDescriptor();

/// A descriptor that is readable once the stop is forced, and stays so; -1 before
/// watchStopSignals. A write waiting for room waits on it too.
int forcedStopDescriptor();

/// "SIGINT", "SIGTERM" or "SIGHUP".
std::string stopSignalName(int signal);

/// The exit status of a process ended by `signal`, as a shell reports it: 128 + its number.
int exitStatusFor(int signal);

}  // namespace kestrovan::posix
