#pragma once
// One command-line flag: its definition, its current value and whether the command line set it.

#include <string>
#include <string_view>

#include "errors/result.h"
#include "text/bounded_int.h"

namespace kestrovan::cli {

/// The value types a flag can hold; a duration is written as Go writes it ("90s", "1h30m") and is never negative;
/// an int lies within the flag's range.
enum class FlagKind { kString, kBool, kDuration, kInt };

class Flag {
 public:
  /// A flag; `shorthand` is '\0' when it has none. Its value starts as `defaultValue`.
  Flag(std::string name, char shorthand, FlagKind kind, std::string defaultValue, std::string usage);
  /// An int flag whose values must lie within `range`.
  Flag(std::string name, char shorthand, long defaultValue, text::IntRange range, std::string usage);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }
  FlagKind kind() const { return kind_; }
  const std::string& usage() const { return usage_; }
  const std::string& defaultValue() const { return defaultValue_; }
  const std::string& value() const { return value_; }
  bool changed() const { return changed_; }
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  /// Stores a value given on the command line and marks the flag changed, even for an empty
  /// value; a boolean flag rejects anything but the usual spellings of true and false, a
  /// duration flag anything that does not read as a duration of zero or more, an int flag
  /// anything but a whole number within its range.
  Status set(std::string_view value);

  /// The value of a boolean flag.
  bool boolValue() const { return value_ == "true"; }

  /// The value a flag written without one takes ("true" for booleans); empty when a value is required.
  std::string_view impliedValue() const;

  /// The value type as help text names it ("string", "duration", "int"), empty for booleans.
  std::string_view typeName() const;

  /// True when the default is the type's zero value, so help does not mention it.
  bool defaultIsZero() const;

  /// The flag as error texts name it: "-h, --help" or "--apiHost".
  std::string displayName() const;

 private:
  std::string name_;
  char shorthand_;
  FlagKind kind_;
  std::string defaultValue_;
  std::string usage_;
  std::string value_;
  text::IntRange range_{};
  bool changed_ = false;
  bool hidden_ = false;
};

/// Parses a boolean the way Go's strconv.ParseBool does; the error names the text.
Result<bool> parseBool(std::string_view text);

}  // namespace kestrovan::cli
