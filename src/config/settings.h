#pragma once
// The settings store: text settings looked up by key, afresh at every read, from a flag set on the
// command line, then from the environment, then from the flag's default.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/flag.h"
#include "errors/result.h"
#include "text/bounded_int.h"

namespace kestrovan::config {

/// Whether automatic environment lookup applies to a bound key.
enum class EnvLookup { kAutomatic, kNever };

class Settings {
 public:
  /// Binds `key` (lower-cased) to `flag`; fails with "flag for %q is nil" when there is no flag.
  /// With EnvLookup::kNever the key has no environment variable: only the flag sets it.
  Status bindFlag(std::string_view key, std::shared_ptr<const cli::Flag> flag,
                  EnvLookup envLookup = EnvLookup::kAutomatic);

  /// Prefix joined with "_" before keys when forming variable names ("kestrovan" → KESTROVAN_API_KEY).
  void setEnvPrefix(std::string prefix) { envPrefix_ = std::move(prefix); }

  /// Every occurrence of `from` in a variable name is replaced by `to` ("-" → "_").
  void setEnvKeyReplacer(std::string from, std::string to);

  /// Switches on looking every read key up in the environment.
  void automaticEnv() { automaticEnv_ = true; }

  /// The key's value: a bound flag set on the command line (even to ""), else a non-empty
  /// environment variable (unless the key was bound without one), else the bound flag's default, else "".
  std::string getString(std::string_view key) const;

  /// The key's value read as a duration of zero or more ("90s", "1h30m"). A flag's value was
  /// checked when it was parsed, so a failure names the environment variable it came from:
  /// "invalid value %q for KESTROVAN_TIMEOUT: reason".
  Result<std::chrono::nanoseconds> getDuration(std::string_view key) const;

  /// The key's value read as a whole number within `range`; a failure reads as getDuration's.
  Result<long> getInt(std::string_view key, text::IntRange range) const;

  /// The key's value read as a boolean, spelt as a boolean flag may be ("true", "1", "f", ...);
  /// a failure reads as getDuration's.
  Result<bool> getBool(std::string_view key) const;

  /// The environment variable consulted for `key` (its name is upper-cased and replaced).
  std::string envVarName(std::string_view key) const;

 private:
  // A key's value and, when it came from the environment, the variable's name.
  struct Found {
    std::string value;
    std::string envVar;
  };
  Found lookup(std::string_view key) const;
  // "invalid value %q for SOURCE: reason", SOURCE being the variable the value came from, or the key.
  static Error invalidValue(std::string_view key, const Found& found, const Error& reason);

  struct Binding {
    std::shared_ptr<const cli::Flag> flag;
    EnvLookup envLookup;
  };
  std::map<std::string, Binding> bindings_;
  std::string envPrefix_;
  std::optional<std::pair<std::string, std::string>> replacer_;
  bool automaticEnv_ = false;
};

/// The process-wide store, created empty on first use.
Settings& globalSettings();

}  // namespace kestrovan::config
