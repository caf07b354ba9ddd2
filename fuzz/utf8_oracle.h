#pragma once
// UTF-8 well-formedness as nlohmann-json's encoder judges it, independent of the project's code.

#include <string>
#include <string_view>

namespace kestrovan::fuzz {

/// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates, code points above
/// U+10FFFF or cut sequences).
bool wellFormedUtf8(std::string_view text);

/// `text` with each byte of 0x80 or above that does not begin a well-formed sequence replaced by
/// U+FFFD, one replacement per byte, scanning on with the next byte.
std::string withReplacementCharacters(std::string_view text);

}  // namespace kestrovan::fuzz
