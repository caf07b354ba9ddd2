// The service's answer through handleUploadResponse. Every line it logs must parse back with an
// independent JSON parser (nlohmann-json) as one JSON object holding exactly one LF, at its end,
// and the outcome must be what that parser makes of the same answer: its "error", else its
// "detail", else its "cached_asset_url" string; the whole answer (members sorted, numbers as
// doubles) when none is a string; a decoding failure when it is neither an object nor null, or
// nests deeper than the tool's limit, or begins with a byte order mark. The answer is read as the
// tool reads it, with each byte of malformed UTF-8 taken as U+FFFD and each escape of half a
// surrogate pair as one of U+FFFD (nlohmann-json refuses both).

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "json/json_decode.h"
#include "log_lines.h"
#include "logging/logger.h"
#include "stdout_capture.h"
#include "upload/response.h"
#include "utf8_oracle.h"

namespace {

using kestrovan::fuzz::fail;
using kestrovan::fuzz::require;
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Quotes, HTML characters, a tab and U+2028 exercise the string rule in every event.
constexpr std::string_view kFilePath = "fonts/\"odd\" <&>\t\xE2\x80\xA8name.ttf";

enum class Outcome { kUrl, kServiceError, kMissingField, kUndecodable };

struct Expected {
  Outcome outcome;
  std::string text;  // the URL, the service's error text, or the decoding error if known
  json answer;       // the answer object, for a missing field
};

// Numbers compared as the doubles the tool holds them in, at every depth.
json asDoubles(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_array() || value.is_object()) {
    json copy = value;
    for (auto& element : copy) element = asDoubles(element);
    return copy;
  }
  return value;
}

// Whether objects and arrays nest more than `levels` deep; looks no deeper than that.
bool nestsDeeperThan(const json& value, std::size_t levels) {
  if (!value.is_array() && !value.is_object()) return false;
  if (levels == 0) return true;
  return std::any_of(value.begin(), value.end(),
                     [&](const json& element) { return nestsDeeperThan(element, levels - 1); });
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The UTF-16 unit of a \uXXXX escape starting at `at`, or -1.
long escapedUnit(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text.compare(at, 2, "\\u") != 0) return -1;
  if (!std::all_of(text.begin() + static_cast<long>(at) + 2, text.begin() + static_cast<long>(at) + 6, isHexDigit))
    return -1;
  return std::stol(text.substr(at + 2, 4), nullptr, 16);
}

// `text` with every escape of a surrogate that is not half of a high-low pair written \ufffd,
// found by following the strings of the text from quote to quote.
std::string withLoneSurrogatesReplaced(std::string text) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!inString) {
      inString = text[i] == '"';
      continue;
    }
    if (text[i] == '"') {
      inString = false;
    } else if (text[i] == '\\') {
      const long unit = escapedUnit(text, i);
      const bool high = unit >= 0xD800 && unit < 0xDC00;
      const long next = high ? escapedUnit(text, i + 6) : -1;
      if (high && next >= 0xDC00 && next < 0xE000) {
        i += 11;
      } else if (unit >= 0xD800 && unit < 0xE000) {
        text.replace(i, 6, "\\ufffd");
        i += 5;
      } else {
        ++i;
      }
    }
  }
  return text;
}

Expected expectedOutcome(const std::string& readable) {
  // nlohmann-json skips a byte order mark, but only white space may surround the value.
  if (readable.starts_with("\xEF\xBB\xBF")) return {Outcome::kUndecodable, {}, {}};
  const json answer = json::parse(withLoneSurrogatesReplaced(readable), nullptr, false);
  if (answer.is_discarded() || !(answer.is_object() || answer.is_null())) return {Outcome::kUndecodable, {}, {}};
  if (nestsDeeperThan(answer, kestrovan::json::kMaxAnswerDepth))
    return {Outcome::kUndecodable, "exceeded max depth", {}};
  const json members = answer.is_null() ? json::object() : answer;
  for (const char* name : {"error", "detail"}) {
    if (members.contains(name) && members[name].is_string()) return {Outcome::kServiceError, members[name], {}};
  }
  if (members.contains("cached_asset_url") && members["cached_asset_url"].is_string()) {
    return {Outcome::kUrl, members["cached_asset_url"], {}};
  }
  return {Outcome::kMissingField, {}, asDoubles(members)};
}

std::vector<std::string> keysOf(const ordered_json& line) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  return keys;
}

void checkLine(const ordered_json& line, const Expected& expected, const std::string& readable,
               const std::string& raw) {
  require(line["level"] == "error", "the answer's event is not an error", raw);
  require(line["filepath"] == kFilePath, "\"filepath\" does not hold the path", raw);
  const std::vector<std::string> keys = keysOf(line);
  switch (expected.outcome) {
    case Outcome::kUndecodable:
      require(keys == std::vector<std::string>{"level", "error", "filepath", "response_body", "time", "message"},
              "an undecodable answer's event has other fields", raw);
      require(line["message"] == "Error unmarshalling post response", "wrong message for an undecodable answer", raw);
      require(line["error"].is_string() && !line["error"].get<std::string>().empty(), "no decoding error text", raw);
      require(line["response_body"] == readable, "\"response_body\" is not the answer's text", raw);
      if (!expected.text.empty()) require(line["error"] == expected.text, "wrong decoding error", raw);
      if (readable.find_first_not_of(" \t\r\n") == std::string::npos) {
        require(line["error"] == "unexpected end of JSON input", "an empty answer gives another error", raw);
      }
      return;
    case Outcome::kServiceError:
      require(keys == std::vector<std::string>{"level", "filepath", "response_error", "time", "message"},
              "the service error's event has other fields", raw);
      require(line["message"] == "Error in upload request", "wrong message for the service's error", raw);
      require(line["response_error"] == expected.text, "\"response_error\" is not the service's text", raw);
      return;
    case Outcome::kMissingField:
      require(keys == std::vector<std::string>{"level", "response_body", "filepath", "time", "message"},
              "the missing-field event has other fields", raw);
      require(line["message"] == "Response body missing expected field 'error' or 'cached_asset_url'",
              "wrong message for an answer without the expected fields", raw);
      require(asDoubles(json(line["response_body"])) == expected.answer, "\"response_body\" differs from the answer",
              raw);
      return;
    case Outcome::kUrl: fail("an event was logged for an answer with a URL", raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Log lines go straight to fd 1; libFuzzer itself reports on fd 2.
  static kestrovan::testing::StdoutCapture logged;

  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> url =
      kestrovan::upload::handleUploadResponse(std::string(body), kFilePath, kestrovan::logging::Get());
  const std::string output = logged.take();
  const std::size_t lines = kestrovan::fuzz::requireLogLines(output);

  const std::string readable = kestrovan::fuzz::withReplacementCharacters(body);
  const Expected expected = expectedOutcome(readable);
  if (expected.outcome == Outcome::kUrl) {
    require(url == expected.text, "the URL differs from the answer's", output);
    require(lines == 0, "an answer with a URL was logged", output);
    return 0;
  }
  require(!url, "a URL came back from an answer without one", output);
  require(lines == 1, "a failed answer was not logged as exactly one line", output);
  checkLine(ordered_json::parse(output), expected, readable, output);
  return 0;
}
