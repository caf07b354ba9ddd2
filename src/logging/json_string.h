#pragma once
// JSON string encoding for log lines. Two rules exist because the top level of a line
// and values nested inside an object field are written by different encoders, and the
// lines must match them byte for byte.

#include <string>
#include <string_view>

namespace kestrovan::logging {

/// Which escapes apply beyond the common ones.
enum class StringRule {
  /// Keys and values of the line and the top level of a nested object: 0x7F as \u007f,
  /// U+2028/U+2029 unchanged, < > & unchanged.
  kTopLevel,
  /// Strings below the top level of a nested object: < > & as \u003c \u003e \u0026,
  /// 0x7F unchanged, U+2028/U+2029 as \u2028 \u2029.
  kNested,
};

/// Appends `text` as a quoted JSON string. Each byte that does not start well-formed
/// UTF-8 becomes \ufffd, so the result is valid UTF-8 whatever the input.
void appendJsonString(std::string& out, std::string_view text, StringRule rule);

}  // namespace kestrovan::logging
