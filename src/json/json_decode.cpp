#include "json/json_decode.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "json/long_strings.h"
#include "json/surrogate_escapes.h"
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
  // Only a number written with a minus sign comes here, so a zero is "-0", whose sign a
  // double keeps.
  bool number_integer(json::number_integer_t v) { return add(JsonValue(v == 0 ? -0.0 : static_cast<double>(v))); }
  bool number_unsigned(json::number_unsigned_t v) { return add(JsonValue(static_cast<double>(v))); }
  // The parser itself refuses numbers beyond the range of a double.
  bool number_float(json::number_float_t v, const json::string_t&) { return add(JsonValue(v)); }
  bool string(json::string_t& v) { return add(JsonValue(takeString(v))); }
  bool binary(json::binary_t&) { return false; }  // never produced by the JSON format
  bool start_object(std::size_t) { return open(JsonObject{}); }
  bool key(json::string_t& k) {
    open_.back().pendingKey = takeString(k);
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

  /// The parser reads a skeleton of `answer` without the content of `longStrings`.
  void takeLongStringsFrom(std::string_view answer, std::span<const LongString> longStrings) {
    answer_ = answer;
    longStrings_ = longStrings;
  }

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

  // The string the parser read, or for a long string left out of its text, the content
  // copied from the answer.
  std::string takeString(json::string_t& parsed) {
    const std::size_t token = stringsSeen_++;
    if (nextLong_ == longStrings_.size() || longStrings_[nextLong_].token != token) return std::move(parsed);
    const LongString& string = longStrings_[nextLong_++];
    return std::string(answer_.substr(string.offset, string.size));
  }

  std::vector<Open> open_;
  std::size_t inputSize_ = 0;
  std::string_view answer_;
  std::span<const LongString> longStrings_;
  std::size_t nextLong_ = 0;
  std::size_t stringsSeen_ = 0;
};

const char* kindName(const JsonValue& v) {
  if (v.isArray()) return "array";
  if (v.isString()) return "string";
  if (v.isNumber()) return "number";
  return "bool";
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::utf8::Decoded decoded = text::utf8::decode(text.substr(i));
    if (!decoded.valid) return false;
    i += decoded.width;
  }
  return true;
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
  // The parser would skip a byte order mark, but only white space may surround the value.
  if (body.starts_with("\xEF\xBB\xBF")) return Error("invalid character U+FEFF (byte order mark) before the value");
  // Repaired in a copy only when needed: an answer may be hundreds of megabytes.
  std::string repaired;
  std::string_view input = body;
  const std::vector<std::size_t> loneSurrogates = loneSurrogateEscapes(body);
  if (!loneSurrogates.empty()) {
    repaired = body;
    for (std::size_t at : loneSurrogates) repaired.replace(at, 6, "\\ufffd");
    input = repaired;
  }
  if (!isValidUtf8(input)) {
    repaired = replaceInvalidUtf8(input);
    input = repaired;
  }
  const auto parse = [](std::string_view text, ValueBuilder& builder) {
    builder.setInputSize(text.size());
    return nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true);
  };
  ValueBuilder builder;
  bool parsed = false;
  if (const std::optional<Skeleton> skeleton = skeletonWithoutLongStrings(input)) {
    builder.takeLongStringsFrom(input, skeleton->strings);
    parsed = parse(skeleton->text, builder);
  }
  // Without long strings, or to have the failure described as the answer itself reads.
  if (!parsed) parsed = parse(input, builder = ValueBuilder());
  if (!parsed) return builder.failure.value_or(Error("invalid JSON input"));
  JsonValue& value = *builder.result;
  if (value.isNull()) return JsonObject{};
  if (value.isObject()) return value.takeObject();
  return Error(std::string("cannot unmarshal ") + kindName(value) + " into an object");
}

}  // namespace kestrovan::json
