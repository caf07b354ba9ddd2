#pragma once
// Writing a whole buffer to a file descriptor with one write request.

#include <string_view>

#include "errors/result.h"

namespace kestrovan::posix {

/// Writes every byte of `bytes` to `fd`, resuming after partial writes, EINTR, and
/// EAGAIN on a non-blocking descriptor. `fdName` names the descriptor in the error
/// ("write /dev/stdout: bad file descriptor").
Status writeAll(int fd, std::string_view bytes, std::string_view fdName);

}  // namespace kestrovan::posix
