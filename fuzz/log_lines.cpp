/*
 * Checks captured log output line by line, stopping at the first broken rule through require. Each
 * line must be a JSON object that opens with "level" and closes with "time" and "message"; other
 * members may stand between.
 */
#include "log_lines.h"

#include <nlohmann/json.hpp>

#include "check.h"

namespace kestrovan::fuzz {
namespace {

void requireLogLine(std::string_view line) {
  // ordered_json keeps the members in the order written, so the layout can be checked too.
  const auto parsed = nlohmann::ordered_json::parse(line, nullptr, false);
  // With exceptions turned off, a parse failure comes back as a discarded value.
  require(!parsed.is_discarded(), "a log line does not parse as JSON", line);
  require(parsed.is_object() && !parsed.empty(), "a log line is not a JSON object", line);
  require(parsed.begin().key() == "level", "a log line does not start with \"level\"", line);
  const auto& level = parsed.begin().value();
  require(level == "info" || level == "error", "a log line has an unknown level", line);
  const std::size_t size = parsed.size();
  // Three members guarantee that the two steps back from the end stay behind "level".
  require(size >= 3, "a log line lacks \"time\" or \"message\"", line);
  auto last = parsed.end();
  --last;
  require(last.key() == "message" && last.value().is_string(), "a log line does not end with \"message\"", line);
  --last;
  require(last.key() == "time" && last.value().is_string(), "\"time\" does not come just before \"message\"", line);
}

}  // namespace

// Returns the number of lines, 0 for empty output; a blank line fails as invalid JSON.
std::size_t requireLogLines(std::string_view output) {
  std::size_t lines = 0;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    require(end != std::string_view::npos, "the output does not end with a line feed", output);
    requireLogLine(output.substr(0, end));
    output.remove_prefix(end + 1);
    ++lines;
  }
  return lines;
}

}  // namespace kestrovan::fuzz
