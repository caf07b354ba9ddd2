#pragma once
// The JSON parser holds a string it reads twice over (its raw token for error messages, and
// the decoded text), so an answer with a string of hundreds of megabytes would be held three
// times. Strings that need no decoding (no escape, no control character) are taken out of the
// text the parser reads and copied once, straight from the answer.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovan::json {

/// Shorter strings are left to the parser: taking them out would save nothing worth a copy.
inline constexpr std::size_t kLongStringBytes = 256;

/// A string of the answer whose content is taken from the answer itself.
struct LongString {
  /// Its place among all strings of the answer, member names included, counting from 0.
  std::size_t token;
  /// Where its content (between the quotes) starts in the answer, and its length.
  std::size_t offset;
  std::size_t size;
};

/// The answer with the content of every long plain string left out (so `"…"` reads `""`),
/// and those strings in order.
struct Skeleton {
  std::string text;
  std::vector<LongString> strings;
};

/// The skeleton of `json`, or nothing when it holds no plain string of `minBytes` or more.
/// For a JSON text, parsing the skeleton gives the same values with those strings empty; text
/// that is no JSON may read differently, so a parse failure must be judged on `json` itself.
std::optional<Skeleton> skeletonWithoutLongStrings(std::string_view json, std::size_t minBytes = kLongStringBytes);

}  // namespace kestrovan::json
