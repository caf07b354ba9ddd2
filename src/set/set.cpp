/*
 * Stores the strings in a hash set, so adding a member twice changes nothing.
 */
#include "set/set.h"

#include <utility>

namespace kestrovan::set {

void Set::Add(std::string member) { members_.insert(std::move(member)); }

bool Set::Contains(const std::string& member) const { return members_.contains(member); }

Set NewSet() { return Set{}; }

}  // namespace kestrovan::set
