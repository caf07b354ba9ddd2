#pragma once
// Reads the first bytes of an open file, as much as fits or until the end of the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::discovery {

/// The size to give readPrefix when the file's size is not known: read until the end.
inline constexpr std::uint64_t kSizeUnknown = 0;

/// Fills `buffer` from `fd` until it is full or the file ends, resuming after EINTR and
/// short reads; returns the byte count. With the `size` the file's status gave, stops as soon
/// as it holds that many bytes instead of reading once more to meet the end. A size of 0 is
/// taken as unknown, since pseudo-files (/proc, /sys) say 0 whatever they hold.
/// A failure reads "read PATH: reason".
Result<std::size_t> readPrefix(int fd, std::string_view path, std::span<char> buffer,
                               std::uint64_t size = kSizeUnknown);

}  // namespace kestrovan::discovery
