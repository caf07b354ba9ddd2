/*
 * Converts between UTF-8 bytes and code points, and looks up printability and lower case by binary
 * search in sorted tables. decode() yields one rune with its width; the text form of toLower()
 * steps by that width, maps the rune and writes it back through append(). An invalid byte moves
 * the loop on by one.
 */
#include "text/utf8.h"

#include <algorithm>

#include "text/unicode_tables.h"

namespace kestrovan::text::utf8 {

Decoded decode(std::string_view text) {
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Read without a size check, so callers must test for an empty text first.
  const unsigned char first = byteAt(0);
  if (first < 0x80) return {first, 1, true};
  const Decoded invalid{kReplacement, 1, false};

  std::size_t width = 0;
  char32_t rune = 0;
  // The second byte's range depends on the first so that overlong forms, surrogates
  // and values past U+10FFFF are rejected.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and 0xF5
  // upwards would pass U+10FFFF.
  if (first >= 0xC2 && first <= 0xDF) {
    width = 2;
    rune = first & 0x1Fu;
  } else if (first >= 0xE0 && first <= 0xEF) {
    width = 3;
    rune = first & 0x0Fu;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    width = 4;
    rune = first & 0x07u;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return invalid;
  }
  // A sequence cut off by the end of the text is invalid with width 1, so its bytes are then taken
  // singly.
  if (text.size() < width) return invalid;
  for (std::size_t i = 1; i < width; ++i) {
    const unsigned char b = byteAt(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return invalid;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    rune = (rune << 6) | (b & 0x3Fu);
  }
  return {rune, width, true};
}

void append(std::string& out, char32_t rune) {
  if (rune > kMaxRune || (rune >= 0xD800 && rune <= 0xDFFF)) rune = kReplacement;
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (rune < 0x80) {
    put(rune);
  } else if (rune < 0x800) {
    put(0xC0 | (rune >> 6));
    put(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    put(0xE0 | (rune >> 12));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  } else {
    put(0xF0 | (rune >> 18));
    put(0x80 | ((rune >> 12) & 0x3F));
    put(0x80 | ((rune >> 6) & 0x3F));
    put(0x80 | (rune & 0x3F));
  }
}

bool isPrint(char32_t rune) {
  const unicode::CodeRange* begin = unicode::kPrintable;
  const unicode::CodeRange* end = begin + unicode::kPrintableCount;
  const auto* it =
      std::upper_bound(begin, end, rune, [](char32_t r, const unicode::CodeRange& range) { return r < range.first; });
  // The search finds the first range starting past the rune, so only the one before can hold it;
  // at begin there is none.
  return it != begin && rune <= (it - 1)->last;
}

char32_t toLower(char32_t rune) {
  if (rune < 0x80) return (rune >= 'A' && rune <= 'Z') ? rune + ('a' - 'A') : rune;
  const unicode::CaseMapping* begin = unicode::kLower;
  const unicode::CaseMapping* end = begin + unicode::kLowerCount;
  const auto* it =
      std::lower_bound(begin, end, rune, [](const unicode::CaseMapping& m, char32_t r) { return m.from < r; });
  return (it != end && it->from == rune) ? it->to : rune;
}

std::string toLower(std::string_view text) {
  std::string out;
  // A starting size only: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  while (!text.empty()) {
    const Decoded d = decode(text);
    append(out, toLower(d.rune));
    text.remove_prefix(d.width);
  }
  return out;
}

}  // namespace kestrovan::text::utf8
