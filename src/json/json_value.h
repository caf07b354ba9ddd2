#pragma once
// A decoded JSON value: what the upload code reads from the service's answers and
// what a nested log object is made from. Numbers are doubles, as a JSON decoder gives
// them; object members are kept in byte order of their names.

#include <cstddef>
#include <map>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrovan::json {

class JsonValue;

/// A JSON array: elements in their order.
using JsonArray = std::vector<JsonValue>;
/// A JSON object: member names in ascending byte order (std::string compares bytes as unsigned).
using JsonObject = std::map<std::string, JsonValue>;

/// One JSON value: null, bool, number (double), string, array or object.
class JsonValue {
 public:
  using Storage = std::variant<std::nullptr_t, bool, double, std::string, JsonArray, JsonObject>;

  /// null.
  JsonValue() = default;
  JsonValue(std::nullptr_t) {}    // NOLINT(google-explicit-constructor)
  JsonValue(bool b) : v_(b) {}    // NOLINT(google-explicit-constructor)
  JsonValue(double d) : v_(d) {}  // NOLINT(google-explicit-constructor)
  /// Any other arithmetic type is a number; without this, 404 would be ambiguous.
  template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, double>) JsonValue(T n)
      : v_(static_cast<double>(n)) {}               // NOLINT(google-explicit-constructor)
  JsonValue(std::string s) : v_(std::move(s)) {}    // NOLINT(google-explicit-constructor)
  JsonValue(const char* s) : v_(std::string(s)) {}  // NOLINT(google-explicit-constructor)
  JsonValue(JsonArray a) : v_(std::move(a)) {}      // NOLINT(google-explicit-constructor)
  JsonValue(JsonObject o) : v_(std::move(o)) {}     // NOLINT(google-explicit-constructor)

  bool isNull() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool isBool() const { return std::holds_alternative<bool>(v_); }
  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isArray() const { return std::holds_alternative<JsonArray>(v_); }
  bool isObject() const { return std::holds_alternative<JsonObject>(v_); }

  /// The held value; calling the accessor of another kind throws std::bad_variant_access.
  double asNumber() const { return std::get<double>(v_); }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const JsonArray& asArray() const { return std::get<JsonArray>(v_); }

  /// The underlying variant, for std::visit.
  const Storage& storage() const { return v_; }

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  Storage v_;
};

}  // namespace kestrovan::json
