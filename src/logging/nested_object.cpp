#include "logging/nested_object.h"

#include <type_traits>
#include <variant>

#include "logging/json_number.h"
#include "logging/json_string.h"

namespace kestrovan::logging {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

namespace {

// The top level of a nested object and the levels below it differ only in how their
// own strings and numbers are written; anything below the top takes the nested rule.
template <StringRule kRule>
void appendObject(std::string& out, const JsonObject& object);

template <StringRule kRule>
void appendValue(std::string& out, const JsonValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          if constexpr (kRule == StringRule::kTopLevel) {
            appendPlainNumber(out, v);
          } else {
            appendStandardNumber(out, v);
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendJsonString(out, v, kRule);
        } else if constexpr (std::is_same_v<T, JsonArray>) {
          out += '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0) out += ',';
            appendValue<StringRule::kNested>(out, v[i]);
          }
          out += ']';
        } else {
          appendObject<StringRule::kNested>(out, v);
        }
      },
      value.storage());
}

template <StringRule kRule>
void appendObject(std::string& out, const JsonObject& object) {
  out += '{';
  bool first = true;
  for (const auto& [name, member] : object) {  // std::map iterates in byte order of names
    if (!first) out += ',';
    first = false;
    appendJsonString(out, name, kRule);
    out += ':';
    appendValue<kRule>(out, member);
  }
  out += '}';
}

}  // namespace

NestedObject makeNestedObject(const JsonObject& object) {
  std::string bytes;
  appendNestedObject(bytes, object);
  return NestedObject(std::move(bytes));
}

void appendNestedObject(std::string& out, const JsonObject& object) {
  appendObject<StringRule::kTopLevel>(out, object);
}

}  // namespace kestrovan::logging
