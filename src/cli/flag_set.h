#pragma once
// An ordered collection of flags. Flags are shared: a persistent flag defined on one command
// appears in the merged sets of all its descendants, and the settings store keeps bound flags alive.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"

namespace kestrovan::cli {

class FlagSet {
 public:
  /// Defines a string flag; `shorthand` is '\0' for none.
  std::shared_ptr<Flag> addString(std::string name, char shorthand, std::string defaultValue, std::string usage);

  /// Defines a boolean flag with default false.
  std::shared_ptr<Flag> addBool(std::string name, char shorthand, std::string usage);

  /// Defines a duration flag; help shows a default other than zero as Go writes it ("30s").
  std::shared_ptr<Flag> addDuration(std::string name, char shorthand, std::chrono::nanoseconds defaultValue,
                                    std::string usage);

  /// Defines an int flag that refuses values outside `range`; help shows a default other than 0.
  std::shared_ptr<Flag> addInt(std::string name, char shorthand, long defaultValue, text::IntRange range,
                               std::string usage);

  /// Adds an existing flag unless one of the same name is already present.
  void add(const std::shared_ptr<Flag>& flag);

  /// The flag named `name`, or nullptr.
  std::shared_ptr<Flag> lookup(std::string_view name) const;

  /// The flag whose shorthand is `shorthand`, or nullptr.
  std::shared_ptr<Flag> lookupShorthand(char shorthand) const;

  /// The flags that help shows, sorted by name in byte order.
  std::vector<const Flag*> visibleSorted() const;

  /// True when at least one flag is not hidden.
  bool hasVisible() const;

  const std::vector<std::shared_ptr<Flag>>& all() const { return flags_; }

 private:
  std::vector<std::shared_ptr<Flag>> flags_;
};

/// The aligned help block of a set's visible flags, without a final line break.
std::string flagUsages(const FlagSet& flags);

}  // namespace kestrovan::cli
