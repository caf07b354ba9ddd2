#pragma once
// Standard error shared between whole lines and one status line rewritten in place (a terminal's
// progress): a whole line never lands inside the status line, which is drawn again below it.
// Thread-safe; every write is one write request.

#include <cstddef>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::logging {

/// Shows `text` (one line, no line break, no wider than the terminal) as the status line, in
/// place of the one shown.
void showStatusLine(std::string_view text);

/// Erases the status line, if one is shown, and leaves the cursor at the start of its line.
void clearStatusLine();

/// Writes `bytes` to `fd` (standard output, which may be the same terminal). When `fd` is a
/// terminal and a status line is shown, the status line is erased before and drawn again after,
/// so that they land above it. Returns the write's own outcome.
Status writeAboveStatusLine(int fd, std::string_view bytes, std::string_view fdName);

/// As writeAboveStatusLine, writing only as much of `bytes` as `fd` takes without waiting
/// (posix::writeNow): how much that is.
Result<std::size_t> writeAboveStatusLineNow(int fd, std::string_view bytes, std::string_view fdName);

/// From now on what standard error does not take at once waits, in order, instead of the caller:
/// for the upload loop, which nothing may hold.
void deferStderr();
/// Writes what waits as far as standard error takes it without waiting; the bytes still waiting.
std::size_t stderrBacklog();
/// Writes what waits, waiting for room (a forced stop drops it), and writes directly again.
void endStderrDeferral();
/// Told by the run whether standard output has a line begun and not finished: what waits for
/// standard error is not written meanwhile, since both may go to one pipe.
void setStdoutMidLine(bool midLine);
/// Whether standard error has a line begun and not finished: standard output waits meanwhile.
bool stderrMidLine();

/// Writes `line` (ending in a line break) to `fd`. On standard error, a status line shown is
/// erased first and drawn again after it, in the same write. A line that cannot be written is
/// dropped: it reports a problem and must not make another.
void writeLine(int fd, std::string_view line);

}  // namespace kestrovan::logging
