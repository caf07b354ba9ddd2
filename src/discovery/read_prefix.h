#pragma once
// Reads the first bytes of an open file, as much as fits or until the end of the file.

#include <cstddef>
#include <span>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::discovery {

/// Fills `buffer` from `fd` until it is full or the file ends, resuming after EINTR and
/// short reads; returns the byte count. A failure reads "read PATH: reason".
Result<std::size_t> readPrefix(int fd, std::string_view path, std::span<char> buffer);

}  // namespace kestrovan::discovery
