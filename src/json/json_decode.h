#pragma once
// Decodes a service answer: one JSON value that must be an object or null.

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/result.h"
#include "json/json_value.h"

namespace kestrovan::json {

/// How deeply an answer may nest objects and arrays, the outer object counting as one. Copying,
/// encoding and destroying a value recurse once per level: without a bound, an answer of a
/// million "[" overflows the stack. A thousand levels fit with room to spare even in a debug
/// build with AddressSanitizer (which overflows near five thousand).
inline constexpr std::size_t kMaxAnswerDepth = 1000;

/// The answer's members; null gives an empty object. Numbers become doubles ("-0" keeps
/// its sign), a duplicated member keeps its last value, and bytes that are not UTF-8 inside
/// strings, like escapes of half a surrogate pair, read as U+FFFD instead of failing the
/// whole answer. A byte order mark before the value fails, as only white space may surround
/// it. Nesting deeper than kMaxAnswerDepth fails with "exceeded max depth".
Result<json::JsonObject> decodeJsonObject(std::string_view body);

/// `text` with every byte that does not begin a well-formed UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace kestrovan::json
