#pragma once
// A decoded JSON object turned into the bytes of one object-valued log field.

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace kestrovan::logging {

/// The encoded form of an object field's value, ready to be appended to an event.
class NestedObject {
 public:
  /// The complete object text, from "{" to "}".
  std::string_view bytes() const { return bytes_; }

 private:
  friend NestedObject makeNestedObject(const json::JsonObject& object);
  explicit NestedObject(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

/// Encodes `object` with members in byte order of their names. Its own members follow
/// the top-level string and number rules; objects and arrays inside it take the standard
/// JSON encoding, sorted at every depth.
NestedObject makeNestedObject(const json::JsonObject& object);

/// Appends what makeNestedObject makes of `object` to `out`: a log line can then quote an
/// answer of hundreds of megabytes without holding its text twice.
void appendNestedObject(std::string& out, const json::JsonObject& object);

}  // namespace kestrovan::logging
