/*
 * Holds one flag's value as text and checks each new value against the flag's kind before storing
 * it. Input passes from set() through storedValue(), which either returns the text to keep or an
 * error that set() wraps with the flag's name. The parser and the help texts rely on the answers
 * given here about implied values, type names and zero defaults.
 */
#include "cli/flag.h"

#include <array>
#include <chrono>

#include "text/duration.h"
#include "text/quote.h"

namespace kestrovan::cli {
namespace {

// What a flag of `kind` keeps of a value given on the command line, or why it refuses it.
Result<std::string> storedValue(FlagKind kind, text::IntRange range, std::string_view value) {
  // Booleans and ints are rewritten in one form, so "T" is kept as "true", which is what
  // boolValue() compares with. A duration is only checked and keeps the spelling the user typed.
  switch (kind) {
    case FlagKind::kBool: {
      Result<bool> parsed = parseBool(value);
      if (!parsed) return parsed.error();
      return std::string(*parsed ? "true" : "false");
    }
    case FlagKind::kDuration: {
      Result<std::chrono::nanoseconds> parsed = text::parseNonNegativeDuration(value);
      if (!parsed) return parsed.error();
      return std::string(value);
    }
    case FlagKind::kInt: {
      Result<long> parsed = text::parseBoundedInt(value, range);
      if (!parsed) return parsed.error();
      return std::to_string(*parsed);
    }
    case FlagKind::kString: break;
  }
  return std::string(value);
}

}  // namespace

// `value_` copies the member `defaultValue_`, not the parameter, which has already been moved
// from. This works because `defaultValue_` is declared before `value_`.
Flag::Flag(std::string name, char shorthand, FlagKind kind, std::string defaultValue, std::string usage)
    : name_(std::move(name)),
      shorthand_(shorthand),
      kind_(kind),
      defaultValue_(std::move(defaultValue)),
      usage_(std::move(usage)),
      value_(defaultValue_) {}

Flag::Flag(std::string name, char shorthand, long defaultValue, text::IntRange range, std::string usage)
    : Flag(std::move(name), shorthand, FlagKind::kInt, std::to_string(defaultValue), std::move(usage)) {
  // A delegating constructor cannot also initialise members, so the range is assigned in the body.
  // The default itself is not checked against it.
  range_ = range;
}

// A refused value leaves both the old value and `changed_` as they were.
Status Flag::set(std::string_view value) {
  Result<std::string> stored = storedValue(kind_, range_, value);
  if (!stored) {
    return Error("invalid argument " + text::quote(value) + " for " + text::quote(displayName()) +
                 " flag: " + stored.error().text());
  }
  value_ = std::move(*stored);
  changed_ = true;
  return Status::success();
}

// An empty result is the signal that a value is required; the parser then takes the next word, so
// a kind with an implied value must return non-empty text.
std::string_view Flag::impliedValue() const { return kind_ == FlagKind::kBool ? "true" : ""; }

std::string_view Flag::typeName() const {
  switch (kind_) {
    case FlagKind::kBool: return "";
    case FlagKind::kDuration: return "duration";
    case FlagKind::kInt: return "int";
    case FlagKind::kString: break;
  }
  return "string";
}

bool Flag::defaultIsZero() const {
  switch (kind_) {
    case FlagKind::kBool: return defaultValue_ == "false";
    case FlagKind::kDuration: {
      // Zero can be spelled in several ways, so the text is parsed rather than compared. A default
      // that does not parse counts as non-zero and is shown in help.
      const Result<std::chrono::nanoseconds> parsed = text::parseDuration(defaultValue_);
      return parsed && parsed->count() == 0;
    }
    case FlagKind::kInt: return defaultValue_ == "0";
    case FlagKind::kString: break;
  }
  return defaultValue_.empty();
}

std::string Flag::displayName() const {
  if (shorthand_ == '\0') return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

// Only the listed spellings match: "True" is accepted, while "tRUE", "yes" and the empty string
// are errors.
Result<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) return false;
  }
  return Error("strconv.ParseBool: parsing " + kestrovan::text::quote(text) + ": invalid syntax");
}

}  // namespace kestrovan::cli
