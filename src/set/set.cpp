#include "set/set.h"

#include <utility>

namespace kestrovan::set {

void Set::Add(std::string member) { m.insert_or_assign(std::move(member), e); }

bool Set::Contains(const std::string& member) const { return m.find(member) != m.end(); }

Set NewSet() { return Set{}; }

}  // namespace kestrovan::set
