#pragma once
// ASCII-only helpers for protocol and configuration texts, where no locale may change a byte.

#include <string>
#include <string_view>

namespace kestrovan::text {

/// The sixteen hex digits, lower case.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

/// `c` with A-Z mapped to a-z; every other byte as it is.
char lowerAscii(char c);

/// `text` with A-Z mapped to a-z; every other byte as it is.
std::string lowerAscii(std::string_view text);

/// `text` with a-z mapped to A-Z; every other byte as it is.
std::string upperAscii(std::string_view text);

/// `text` with its first letter lower-cased, unless the second is upper case too, as in an
/// acronym: "Could not resolve" reads "could not resolve", "HTTP/2 stream" stays.
std::string lowerFirstLetter(std::string text);

/// `text` without the ASCII white space (space, \t, \n, \v, \f, \r) at either end.
std::string_view trimSpace(std::string_view text);

/// `text` without the ASCII white space at its end.
std::string_view trimRightSpace(std::string_view text);

}  // namespace kestrovan::text
