#include "cli/flag.h"

#include <array>

#include "text/quote.h"

namespace kestrovan::cli {

Flag::Flag(std::string name, char shorthand, FlagKind kind, std::string defaultValue, std::string usage)
    : name_(std::move(name)),
      shorthand_(shorthand),
      kind_(kind),
      defaultValue_(std::move(defaultValue)),
      usage_(std::move(usage)),
      value_(defaultValue_) {}

Status Flag::set(std::string_view value) {
  if (kind_ == FlagKind::kBool) {
    Result<bool> parsed = parseBool(value);
    if (!parsed) {
      return Error("invalid argument " + text::quote(value) + " for " + text::quote(displayName()) +
                   " flag: " + parsed.error().text());
    }
    value_ = *parsed ? "true" : "false";
  } else {
    value_ = std::string(value);
  }
  changed_ = true;
  return Status::success();
}

std::string_view Flag::impliedValue() const { return kind_ == FlagKind::kBool ? "true" : ""; }

std::string_view Flag::typeName() const { return kind_ == FlagKind::kBool ? "" : "string"; }

bool Flag::defaultIsZero() const {
  return kind_ == FlagKind::kBool ? defaultValue_ == "false" : defaultValue_.empty();
}

std::string Flag::displayName() const {
  if (shorthand_ == '\0') return "--" + name_;
  return std::string("-") + shorthand_ + ", --" + name_;
}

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
