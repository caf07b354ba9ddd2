#include "json/json_decode.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

#include "text/utf8.h"

namespace kestrovan::json {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Builds JsonValues from the parser's events; the top level may be of any kind.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  std::optional<JsonValue> result;
  std::optional<Error> failure;

  bool null() { return add(JsonValue(nullptr)); }
  bool boolean(bool v) { return add(JsonValue(v)); }
  bool number_integer(json::number_integer_t v) { return add(JsonValue(static_cast<double>(v))); }
  bool number_unsigned(json::number_unsigned_t v) { return add(JsonValue(static_cast<double>(v))); }
  // The parser itself refuses numbers beyond the range of a double.
  bool number_float(json::number_float_t v, const json::string_t&) { return add(JsonValue(v)); }
  bool string(json::string_t& v) { return add(JsonValue(std::move(v))); }
  bool binary(json::binary_t&) { return false; }  // never produced by the JSON format
  bool start_object(std::size_t) { return open(JsonObject{}); }
  bool key(json::string_t& k) {
    open_.back().pendingKey = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(JsonArray{}); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    failure = describe(position, ex);
    return false;
  }

  void setInputSize(std::size_t size) { inputSize_ = size; }

 private:
  struct Open {
    std::variant<JsonObject, JsonArray> container;
    std::string pendingKey;
  };

  bool open(std::variant<JsonObject, JsonArray> container) {
    if (open_.size() >= kMaxAnswerDepth) {
      failure = Error("exceeded max depth");
      return false;
    }
    open_.push_back(Open{std::move(container), {}});
    return true;
  }

  bool add(JsonValue value) {
    if (open_.empty()) {
      result = std::move(value);
      return true;
    }
    Open& top = open_.back();
    if (auto* object = std::get_if<JsonObject>(&top.container)) {
      // Assignment, not insertion: a repeated member keeps its last value.
      (*object)[top.pendingKey] = std::move(value);
    } else {
      std::get<JsonArray>(top.container).push_back(std::move(value));
    }
    return true;
  }

  bool close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    return std::visit([this](auto& container) { return add(JsonValue(std::move(container))); }, done.container);
  }

  Error describe(std::size_t position, const nlohmann::detail::exception& ex) const {
    // Positions count from 1, so one past the size means the input ended inside a value.
    if (position > inputSize_) return Error("unexpected end of JSON input");
    std::string text = ex.what();
    if (auto bracket = text.find("] "); text.starts_with("[json.exception") && bracket != std::string::npos) {
      text.erase(0, bracket + 2);
    }
    return Error(text);
  }

  std::vector<Open> open_;
  std::size_t inputSize_ = 0;
};

const char* kindName(const JsonValue& v) {
  if (v.isArray()) return "array";
  if (v.isString()) return "string";
  if (v.isNumber()) return "number";
  return "bool";
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  while (!input.empty()) {
    const text::utf8::Decoded decoded = text::utf8::decode(input);
    if (decoded.valid) {
      out.append(input.substr(0, decoded.width));
    } else {
      text::utf8::append(out, text::utf8::kReplacement);
    }
    input.remove_prefix(decoded.width);
  }
  return out;
}

Result<json::JsonObject> decodeJsonObject(std::string_view body) {
  std::string input = replaceInvalidUtf8(body);
  ValueBuilder builder;
  builder.setInputSize(input.size());
  bool parsed = nlohmann::json::sax_parse(input, &builder, nlohmann::json::input_format_t::json, true);
  if (!parsed) return builder.failure.value_or(Error("invalid JSON input"));
  const JsonValue& value = *builder.result;
  if (value.isNull()) return JsonObject{};
  if (value.isObject()) return value.asObject();
  return Error(std::string("cannot unmarshal ") + kindName(value) + " into an object");
}

}  // namespace kestrovan::json
