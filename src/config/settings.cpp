/*
 * Resolves a key to its text and source in one place, lookup, which the string, duration, integer
 * and boolean getters share. The typed getters parse that text afresh at each read and hand a
 * failure, with the source lookup recorded, to invalidValue. A key without a binding can still be
 * read, but then only the environment can supply it, and only once automaticEnv has been called.
 */
#include "config/settings.h"

#include <cstdlib>

#include "cli/flag.h"
#include "text/ascii.h"
#include "text/duration.h"
#include "text/quote.h"

namespace kestrovan::config {

Status Settings::bindFlag(std::string_view key, std::shared_ptr<const cli::Flag> flag, EnvLookup envLookup) {
  if (!flag) return Error("flag for " + text::quote(key) + " is nil");
  // Binding a key again replaces its earlier flag. Lower-casing here must match lookup's, or the
  // key would not be found.
  bindings_[text::lowerAscii(key)] = Binding{std::move(flag), envLookup};
  return Status::success();
}

void Settings::setEnvKeyReplacer(std::string from, std::string to) {
  replacer_.emplace(std::move(from), std::move(to));
}

// With prefix "kestrovan" and "-" replaced by "_", "api-key" becomes KESTROVAN_API-KEY, then
// KESTROVAN_API_KEY. Replacement follows upper-casing, so a lower-case letter in `from` never
// matches.
std::string Settings::envVarName(std::string_view key) const {
  std::string name = text::upperAscii(envPrefix_.empty() ? std::string(key) : envPrefix_ + "_" + std::string(key));
  if (replacer_ && !replacer_->first.empty()) {
    const auto& [from, to] = *replacer_;
    // Stepping past the inserted text keeps a `to` that contains `from` from being replaced again
    // without end.
    for (std::size_t at = 0; (at = name.find(from, at)) != std::string::npos; at += to.size()) {
      name.replace(at, from.size(), to);
    }
  }
  return name;
}

Settings::Found Settings::lookup(std::string_view key) const {
  const std::string lowered = text::lowerAscii(key);
  const auto binding = bindings_.find(lowered);
  const cli::Flag* flag = binding == bindings_.end() ? nullptr : binding->second.flag.get();
  if (flag && flag->changed()) return {flag->value(), ""};
  const bool fromEnvironment = binding == bindings_.end() || binding->second.envLookup == EnvLookup::kAutomatic;
  if (automaticEnv_ && fromEnvironment) {
    // Read afresh every time: the environment may change between reads.
    std::string name = envVarName(lowered);
    const char* value = std::getenv(name.c_str());
    // An empty variable counts as unset and falls through to the flag's default.
    if (value != nullptr && *value != '\0') return {value, std::move(name)};
  }
  if (flag) return {flag->value(), ""};
  return {};
}

std::string Settings::getString(std::string_view key) const { return lookup(key).value; }

Result<std::chrono::nanoseconds> Settings::getDuration(std::string_view key) const {
  const Found found = lookup(key);
  Result<std::chrono::nanoseconds> parsed = text::parseNonNegativeDuration(found.value);
  if (parsed) return parsed;
  return invalidValue(key, found, parsed.error());
}

Result<long> Settings::getInt(std::string_view key, text::IntRange range) const {
  const Found found = lookup(key);
  Result<long> parsed = text::parseBoundedInt(found.value, range);
  if (parsed) return parsed;
  return invalidValue(key, found, parsed.error());
}

Result<bool> Settings::getBool(std::string_view key) const {
  const Found found = lookup(key);
  Result<bool> parsed = cli::parseBool(found.value);
  if (parsed) return parsed;
  return invalidValue(key, found, parsed.error());
}

Error Settings::invalidValue(std::string_view key, const Found& found, const Error& reason) {
  std::string error = "invalid value ";
  error += text::quote(found.value);
  error += " for ";
  // An empty envVar means the value came from a flag or from nowhere, so the key is named instead.
  error += found.envVar.empty() ? text::lowerAscii(key) : found.envVar;
  error += ": ";
  error += reason.text();
  return Error(error);
}

Settings& globalSettings() {
  static Settings settings;
  return settings;
}

}  // namespace kestrovan::config
