#pragma once
// A set of strings, owned by the one walk that made it and never shared.

#include <string>
#include <unordered_set>

namespace kestrovan::set {

/// A set of strings, compared by their exact bytes.
class Set {
 public:
  /// Makes `member` a member of the set.
  void Add(std::string member);
  /// Whether `member` is a member of the set.
  bool Contains(const std::string& member) const;

 private:
  std::unordered_set<std::string> members_;
};

/// An empty set.
Set NewSet();

}  // namespace kestrovan::set
