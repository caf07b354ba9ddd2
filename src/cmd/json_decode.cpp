/*
 * Turns a service answer into a JsonObject in two passes. Bytes that are not UTF-8 are replaced
 * first, because the parser refuses them inside strings; then nlohmann's SAX parser reports what
 * it reads to ValueBuilder as events. The builder keeps a stack of the containers still open and
 * moves a finished value into its parent, so no nlohmann document is built. A callback that
 * returns false stops the parse.
 */
#include "cmd/json_decode.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

namespace kestrovan::cmd {
namespace {

using logging::JsonArray;
using logging::JsonObject;
using logging::JsonValue;

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8SequenceLength(std::string_view s) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto continuation = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  // Read without a length check, so s must not be empty; the loop in replaceInvalidUtf8 ends
  // before that.
  unsigned char b = byte(0);
  if (b < 0x80) return 1;
  // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
  if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // E0 needs A0.. to not be overlong; ED stops at 9F to exclude surrogates.
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) ? 3 : 0;
  }
  // F0 needs 90.. to not be overlong; F4 stops at 8F because Unicode ends at U+10FFFF.
  if (b >= 0xF0 && b <= 0xF4) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, lo, hi) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Builds JsonValues from the parser's events; the top level may be of any kind.
class ValueBuilder {
 public:
  using json = nlohmann::json;

  std::optional<JsonValue> result;
  std::optional<Error> failure;

  bool null() { return add(JsonValue(nullptr)); }
  bool boolean(bool v) { return add(JsonValue(v)); }
  // Integers beyond 2^53 can lose precision: 9007199254740993 becomes 9007199254740992.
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
  // A container whose end has not been seen; pendingKey is the member name awaiting its value and
  // stays unused in an array.
  struct Open {
    std::variant<JsonObject, JsonArray> container;
    std::string pendingKey;
  };

  bool open(std::variant<JsonObject, JsonArray> container) {
    // Checked before the push, so at most kMaxAnswerDepth containers are open at once.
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
    // Popped before add, which must see the parent on top. In {"a":{"b":1}} the inner object
    // leaves the stack, then lands under the "a" still pending in the outer one.
    Open done = std::move(open_.back());
    open_.pop_back();
    return std::visit([this](auto& container) { return add(JsonValue(std::move(container))); }, done.container);
  }

  Error describe(std::size_t position, const nlohmann::detail::exception& ex) const {
    // Positions count from 1, so one past the size means the input ended inside a value.
    if (position > inputSize_) return Error("unexpected end of JSON input");
    std::string text = ex.what();
    // Drops the library's tag, such as "[json.exception.parse_error.101] ", and keeps the message
    // after it.
    if (auto bracket = text.find("] "); text.starts_with("[json.exception") && bracket != std::string::npos) {
      text.erase(0, bracket + 2);
    }
    return Error(text);
  }

  std::vector<Open> open_;
  std::size_t inputSize_ = 0;
};

// Expects neither null nor an object, which decodeJsonObject handles first; what is left after the
// tests is a bool.
const char* kindName(const JsonValue& v) {
  if (v.isArray()) return "array";
  if (v.isString()) return "string";
  if (v.isNumber()) return "number";
  return "bool";
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t n = utf8SequenceLength(text);
    // One byte is skipped at a time, so a cut sequence such as E2 82 before "A" gives two U+FFFD.
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      n = 1;
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
}

Result<logging::JsonObject> decodeJsonObject(std::string_view body) {
  std::string input = replaceInvalidUtf8(body);
  ValueBuilder builder;
  // Measured after the replacement, which can turn one byte into three, because describe compares
  // the parser's positions with this size.
  builder.setInputSize(input.size());
  bool parsed = nlohmann::json::sax_parse(input, &builder, nlohmann::json::input_format_t::json, true);
  // Tested before result is read: for "1 2" result is already set when the trailing 2 fails the
  // parse.
  if (!parsed) return builder.failure.value_or(Error("invalid JSON input"));
  const JsonValue& value = *builder.result;
  if (value.isNull()) return JsonObject{};
  if (value.isObject()) return value.asObject();
  return Error(std::string("cannot unmarshal ") + kindName(value) + " into an object");
}

}  // namespace kestrovan::cmd
