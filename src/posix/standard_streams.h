#pragma once

namespace kestrovan::posix {

/// Opens /dev/null on each of fds 0, 1 and 2 that is closed, so that no file or socket
/// opened later can take its number and receive log lines. Call first thing in main.
void reopenClosedStandardStreams();

}  // namespace kestrovan::posix
