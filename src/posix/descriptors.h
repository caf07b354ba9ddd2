#pragma once
// The process's file descriptors: its limit, how many are free, and waiting for one.

#include <cstdint>

namespace kestrovan::posix {

/// Raises the soft RLIMIT_NOFILE to the hard limit, so that a shell's low default does not
/// hold back uploads side by side. On macOS the raise stops at OPEN_MAX, above which
/// setrlimit refuses it. Left as it was when it cannot be raised.
void raiseDescriptorLimit();

/// How many more descriptors the process may open now: the soft limit less those open below
/// it. One inherited at or above a lowered limit takes no number the process could be given.
std::uint64_t freeDescriptors();

/// Whether an operation failed with `errnum` for want of a descriptor, the process's or the
/// system's: worth waiting for another to be closed.
bool outOfDescriptors(int errnum);

}  // namespace kestrovan::posix
