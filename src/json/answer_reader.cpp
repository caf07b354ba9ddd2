#include "json/answer_reader.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "json/long_strings.h"
#include "json/surrogate_escapes.h"
#include "text/utf8.h"

namespace kestrovan::json {
namespace {

// The kind of the answer's outer value, as named in the error for one that is no object.
enum class TopKind { kNone, kNull, kObject, kArray, kString, kNumber, kBool };

const char* kindName(TopKind kind) {
  switch (kind) {
    case TopKind::kArray: return "array";
    case TopKind::kString: return "string";
    case TopKind::kNumber: return "number";
    default: return "bool";
  }
}

// Takes the parser's events: checks the depth, describes a failure, puts the long strings
// left out of the parser's text back, and passes the events of an object answer on.
class EventSax {
 public:
  using json = nlohmann::json;

  EventSax(AnswerEvents& events, std::size_t inputSize) : events_(events), inputSize_(inputSize) {}

  std::optional<Error> failure;
  TopKind top = TopKind::kNone;

  bool null() {
    if (scalar(TopKind::kNull)) events_.null();
    return true;
  }
  bool boolean(bool v) {
    if (scalar(TopKind::kBool)) events_.boolean(v);
    return true;
  }
  // Only a number written with a minus sign comes here, so a zero is "-0", whose sign a
  // double keeps.
  bool number_integer(json::number_integer_t v) { return number(v == 0 ? -0.0 : static_cast<double>(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return number(static_cast<double>(v)); }
  // The parser itself refuses numbers beyond the range of a double.
  bool number_float(json::number_float_t v, const json::string_t&) { return number(v); }
  bool string(json::string_t& v) {
    const std::string_view value = stringRead(v);
    if (scalar(TopKind::kString)) events_.string(value);
    return true;
  }
  bool binary(json::binary_t&) { return false; }  // never produced by the JSON format
  bool start_object(std::size_t) {
    if (!open(TopKind::kObject)) return false;
    if (forwarding()) events_.startObject();
    return true;
  }
  bool key(json::string_t& k) {
    const std::string_view name = stringRead(k);
    if (forwarding()) events_.key(name);
    return true;
  }
  bool end_object() {
    --depth_;
    if (forwarding()) events_.endObject();
    return true;
  }
  bool start_array(std::size_t) {
    if (!open(TopKind::kArray)) return false;
    if (forwarding()) events_.startArray();
    return true;
  }
  bool end_array() {
    --depth_;
    if (forwarding()) events_.endArray();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    failure = describe(position, ex);
    return false;
  }

  /// The parser reads a skeleton of `answer` without the content of `longStrings`.
  void takeLongStringsFrom(std::string_view answer, std::span<const LongString> longStrings) {
    answer_ = answer;
    longStrings_ = longStrings;
  }

 private:
  bool forwarding() const { return top == TopKind::kObject; }

  // Whether a scalar is to be passed on: one inside an object answer is.
  bool scalar(TopKind kind) {
    if (depth_ == 0) top = kind;
    return depth_ > 0 && forwarding();
  }

  bool number(double v) {
    if (scalar(TopKind::kNumber)) events_.number(v);
    return true;
  }

  bool open(TopKind kind) {
    if (depth_ >= kMaxAnswerDepth) {
      failure = Error("exceeded max depth");
      return false;
    }
    if (depth_++ == 0) top = kind;
    return true;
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

  // The string the parser read, or for a long string left out of its text, its content in
  // the answer.
  std::string_view stringRead(const json::string_t& parsed) {
    const std::size_t token = stringsSeen_++;
    if (nextLong_ == longStrings_.size() || longStrings_[nextLong_].token != token) return parsed;
    const LongString& string = longStrings_[nextLong_++];
    return answer_.substr(string.offset, string.size);
  }

  AnswerEvents& events_;
  std::size_t inputSize_;
  std::size_t depth_ = 0;
  std::string_view answer_;
  std::span<const LongString> longStrings_;
  std::size_t nextLong_ = 0;
  std::size_t stringsSeen_ = 0;
};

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

// Takes no event: a failed answer is read a second time only to describe its failure.
class Silenced final : public AnswerEvents {
 public:
  void null() override {}
  void boolean(bool) override {}
  void number(double) override {}
  void string(std::string_view) override {}
  void startObject() override {}
  void key(std::string_view) override {}
  void endObject() override {}
  void startArray() override {}
  void endArray() override {}
};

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

Status readAnswer(std::string_view answer, AnswerEvents& events) {
  // The parser would skip a byte order mark, but only white space may surround the value.
  if (answer.starts_with("\xEF\xBB\xBF")) return Error("invalid character U+FEFF (byte order mark) before the value");
  // Repaired in a copy only when needed: an answer may be tens of megabytes.
  std::string repaired;
  std::string_view input = answer;
  const std::vector<std::size_t> loneSurrogates = loneSurrogateEscapes(answer);
  if (!loneSurrogates.empty()) {
    repaired = answer;
    for (std::size_t at : loneSurrogates) repaired.replace(at, 6, "\\ufffd");
    input = repaired;
  }
  if (!isValidUtf8(input)) {
    repaired = replaceInvalidUtf8(input);
    input = repaired;
  }
  const auto parse = [](std::string_view text, EventSax& sax) {
    return nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true);
  };
  const std::optional<Skeleton> skeleton = skeletonWithoutLongStrings(input);
  EventSax sax(events, skeleton ? skeleton->text.size() : input.size());
  if (skeleton) sax.takeLongStringsFrom(input, skeleton->strings);
  if (!parse(skeleton ? std::string_view(skeleton->text) : input, sax)) {
    if (!skeleton) return sax.failure.value_or(Error("invalid JSON input"));
    // A JSON text reads the same without its long strings, so this answer is none: its
    // failure is described as the answer itself reads.
    Silenced silenced;
    EventSax describing(silenced, input.size());
    (void)parse(input, describing);
    return describing.failure.value_or(Error("invalid JSON input"));
  }
  if (sax.top == TopKind::kNull) {
    events.startObject();
    events.endObject();
  } else if (sax.top != TopKind::kObject) {
    return Error(std::string("cannot unmarshal ") + kindName(sax.top) + " into an object");
  }
  return Status();
}

}  // namespace kestrovan::json
