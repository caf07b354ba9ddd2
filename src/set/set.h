#pragma once
// A set of strings, owned by the one walk that made it and never shared.

#include <string>
#include <unordered_map>

namespace kestrovan::set {

/// The value stored for every member; only the keys carry information.
struct Empty {};

/// A set of strings: a string is a member when it is a key of `m`.
class Set {
 public:
  /// Makes `member` a member of the set.
  void Add(std::string member);
  /// Whether `member` is a member of the set.
  bool Contains(const std::string& member) const;

 private:
  std::unordered_map<std::string, Empty> m;
  Empty e;
};

/// An empty set.
Set NewSet();

}  // namespace kestrovan::set
