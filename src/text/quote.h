#pragma once
// Quoting of words in error and help texts, with the escapes of Go's strconv package
// so that every byte of a malformed word stays visible and the output stays valid UTF-8.

#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::text {

/// A text between double quotes: `"` and `\` escaped, \a \b \f \n \r \t \v, \xNN for
/// invalid bytes and ASCII controls, \uNNNN or \UNNNNNNNN for other unprintable runes.
std::string quote(std::string_view text);

/// One character between single quotes, escaped like quote() with `'` instead of `"`.
std::string quoteRune(char32_t rune);

/// True when a text can stand between back-quotes unchanged (valid UTF-8, no controls but tab,
/// no back-quote, no DEL, no byte-order mark).
bool canBackquote(std::string_view text);

/// A list as `[`a` `b`]`: each word between back-quotes where it can be, else quoted.
std::string quoteListBackquoted(const std::vector<std::string>& words);

}  // namespace kestrovan::text
