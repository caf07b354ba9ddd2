/*
 * Keeps flags in the order they were added and finds them by linear search. The typed adders each
 * build a shared Flag and pass it through add(), the one place where the list grows, so names stay
 * unique within a set. Callers hold on to the returned pointer to read the value after parsing.
 */
#include "cli/flag_set.h"

#include <algorithm>

#include "text/duration.h"

namespace kestrovan::cli {

std::shared_ptr<Flag> FlagSet::addString(std::string name, char shorthand, std::string defaultValue,
                                         std::string usage) {
  auto flag =
      std::make_shared<Flag>(std::move(name), shorthand, FlagKind::kString, std::move(defaultValue), std::move(usage));
  add(flag);
  return flag;
}

std::shared_ptr<Flag> FlagSet::addBool(std::string name, char shorthand, std::string usage) {
  auto flag = std::make_shared<Flag>(std::move(name), shorthand, FlagKind::kBool, "false", std::move(usage));
  add(flag);
  return flag;
}

std::shared_ptr<Flag> FlagSet::addDuration(std::string name, char shorthand, std::chrono::nanoseconds defaultValue,
                                           std::string usage) {
  // The default is kept as text, like every flag value, so it is formatted here and parsed again
  // when help checks it for zero.
  auto flag = std::make_shared<Flag>(std::move(name), shorthand, FlagKind::kDuration,
                                     text::formatDuration(defaultValue), std::move(usage));
  add(flag);
  return flag;
}

std::shared_ptr<Flag> FlagSet::addInt(std::string name, char shorthand, long defaultValue, text::IntRange range,
                                      std::string usage) {
  auto flag = std::make_shared<Flag>(std::move(name), shorthand, defaultValue, range, std::move(usage));
  add(flag);
  return flag;
}

void FlagSet::add(const std::shared_ptr<Flag>& flag) {
  // The first flag of a name wins, so the order of adding decides which one a merged set holds. An
  // adder still returns its new flag, so a name must be unused for that pointer to see parsed
  // values. Shorthands are not compared.
  if (!lookup(flag->name())) flags_.push_back(flag);
}

std::shared_ptr<Flag> FlagSet::lookup(std::string_view name) const {
  for (const auto& flag : flags_) {
    if (flag->name() == name) return flag;
  }
  return nullptr;
}

std::shared_ptr<Flag> FlagSet::lookupShorthand(char shorthand) const {
  // '\0' marks a flag without a shorthand; without this check, looking it up would return the
  // first such flag.
  if (shorthand == '\0') return nullptr;
  for (const auto& flag : flags_) {
    if (flag->shorthand() == shorthand) return flag;
  }
  return nullptr;
}

// The pointers do not own the flags and stay valid only while a set or another holder keeps them
// alive.
std::vector<const Flag*> FlagSet::visibleSorted() const {
  std::vector<const Flag*> out;
  for (const auto& flag : flags_) {
    if (!flag->hidden()) out.push_back(flag.get());
  }
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return out;
}

bool FlagSet::hasVisible() const {
  return std::any_of(flags_.begin(), flags_.end(), [](const auto& flag) { return !flag->hidden(); });
}

}  // namespace kestrovan::cli
