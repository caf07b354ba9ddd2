#pragma once
// Generated Unicode data the library needs: printable code points and simple lower-case mappings.

#include <cstddef>

namespace kestrovan::text::unicode {

/// An inclusive range of code points.
struct CodeRange {
  char32_t first;
  char32_t last;
};

/// One simple case mapping.
struct CaseMapping {
  char32_t from;
  char32_t to;
};

/// Letters, marks, numbers, punctuation, symbols and U+0020, as sorted ranges.
extern const CodeRange kPrintable[];
extern const std::size_t kPrintableCount;

/// Simple lower-case mappings, sorted by `from`.
extern const CaseMapping kLower[];
extern const std::size_t kLowerCount;

}  // namespace kestrovan::text::unicode
