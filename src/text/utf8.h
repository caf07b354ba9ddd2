#pragma once
// UTF-8 decoding, printability and lower-casing with the rules the command line's texts follow:
// an invalid byte decodes as one U+FFFD of width 1, so callers can escape it byte by byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrovan::text::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

/// One decoded rune and the number of bytes it took; `valid` is false for an invalid byte.
struct Decoded {
  char32_t rune;
  std::size_t width;
  bool valid;
};

/// Decodes the first rune of a non-empty text (shortest form only, no surrogates).
Decoded decode(std::string_view text);

/// Appends the UTF-8 encoding of `rune` (U+FFFD for surrogates and values past U+10FFFF).
void append(std::string& out, char32_t rune);

/// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrint(char32_t rune);

/// The simple lower-case mapping of `rune`, or `rune` itself.
char32_t toLower(char32_t rune);

/// Lower-cases a text rune by rune; every invalid byte becomes U+FFFD.
std::string toLower(std::string_view text);

}  // namespace kestrovan::text::utf8
