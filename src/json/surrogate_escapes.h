#pragma once
// JSON lets a string escape half of a UTF-16 surrogate pair on its own ("\ud800"), which no
// UTF-8 text can hold; the answer decoder reads such an escape as U+FFFD instead of failing.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrovan::json {

/// Offsets of the \uXXXX escapes in `json` that name a surrogate (D800-DFFF) outside a
/// high-low pair, in order; each is six bytes long, so "\ufffd" can take its place.
std::vector<std::size_t> loneSurrogateEscapes(std::string_view json);

}  // namespace kestrovan::json
