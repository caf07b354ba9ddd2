#pragma once
// The kernel's CSPRNG, for multipart boundaries and retry jitter.

#include <cstdint>
#include <span>

#include "errors/result.h"

namespace kestrovan::random {

/// Fills `out` with bytes from the kernel (getrandom(2); getentropy(2) on macOS), resuming after
/// EINTR and short reads.
Status fill(std::span<unsigned char> out);

/// A uniformly distributed integer in [0, bound), without modulo bias; bound > 0.
Result<std::uint64_t> uniformBelow(std::uint64_t bound);

}  // namespace kestrovan::random
