#pragma once
// Writing to descriptors the tool shares with others (standard output and error) without ever
// setting O_NONBLOCK on them: that flag belongs to the open file, which a shell or the next
// program in a pipeline shares, and a terminal left non-blocking breaks the shell's reads.
// Instead a descriptor that may block (a pipe, socket or terminal) is polled for room first and
// given at most PIPE_BUF bytes at a time, which Linux takes whole without waiting once poll says
// it is writable.

#include <cstddef>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::posix {

/// The error of a write given up because the stop was forced (stop_signals.h).
extern const Error ErrStopForced;

/// Writes as much of `bytes` to `fd` as it takes without waiting: how many bytes, or the
/// write's error ("write /dev/stdout: broken pipe").
Result<std::size_t> writeNow(int fd, std::string_view bytes, std::string_view fdName);

/// Writes every byte of `bytes` to `fd`, waiting for room while needed, resuming after partial
/// writes and EINTR. `fdName` names the descriptor in the error ("write /dev/stdout: bad file
/// descriptor"). Once the stop is forced it waits no more: what does not fit at once is dropped
/// and it fails with ErrStopForced.
Status writeAll(int fd, std::string_view bytes, std::string_view fdName);

}  // namespace kestrovan::posix
