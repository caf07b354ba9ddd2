#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to stop. The first is noted and makes a descriptor
// readable, which the upload loop polls beside its sockets, so that work winds down with every
// line whole. A repeat of that signal (GNU timeout sends it to the process, then to its group)
// is the same request; any other stop signal ends the process, but never inside a line.

#include <optional>
#include <string>

namespace kestrovan::posix {

/// Installs the handlers. Call once, early in main, before anything may wait on a stop.
void watchStopSignals();

/// The first stop signal received, if there is one: one atomic load, no system call. Ends the
/// process at once when a second, different stop has been asked for: callers ask between
/// whole lines.
std::optional<int> stopSignal();

/// Ends the process with the forced stop's status if one was asked for; for the points between
/// two lines of output.
void exitIfForced();

/// A descriptor that is readable once a stop signal has come, and stays so; -1 before
/// watchStopSignals.
int stopSignalDescriptor();

/// "SIGINT", "SIGTERM" or "SIGHUP".
std::string stopSignalName(int signal);

/// The exit status of a process ended by `signal`, as a shell reports it: 128 + its number.
int exitStatusFor(int signal);

}  // namespace kestrovan::posix
