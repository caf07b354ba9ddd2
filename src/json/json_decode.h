#pragma once
// Decodes a service answer into a tree: one JSON value that must be an object or null.

#include <string_view>

#include "errors/result.h"
#include "json/answer_reader.h"
#include "json/json_value.h"

namespace kestrovan::json {

/// The answer's members, read as readAnswer reads them; null gives an empty object and a
/// duplicated member keeps its last value. The tree costs many times the answer's size: the
/// upload code reads answers as events instead.
Result<json::JsonObject> decodeJsonObject(std::string_view body);

}  // namespace kestrovan::json
