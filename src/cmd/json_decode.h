#pragma once
// Decodes a service answer: one JSON value that must be an object or null.

#include <string>
#include <string_view>

#include "errors/result.h"
#include "logging/json_value.h"

namespace kestrovan::cmd {

/// The answer's members; null gives an empty object. Numbers become doubles, a
/// duplicated member keeps its last value, and bytes that are not UTF-8 inside
/// strings read as U+FFFD instead of failing the whole answer.
Result<logging::JsonObject> decodeJsonObject(std::string_view body);

/// `text` with every byte that does not begin a well-formed UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace kestrovan::cmd
