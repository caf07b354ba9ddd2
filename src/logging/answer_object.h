#pragma once
// A service answer encoded as an object-valued log field straight from its text, as
// appendNestedObject encodes its tree, without building the tree (which costs many times the
// answer's size).

#include <string>
#include <string_view>

namespace kestrovan::logging {

/// Appends `answer` as appendNestedObject appends the object json::decodeJsonObject makes of
/// it: members in byte order of their names at every depth, a repeated member by its last
/// value, the top level's strings and numbers by the top-level rule. `answer` must be one that
/// json::readAnswer reads without failure; beyond the line, only an object whose members came
/// out of order costs memory: a copy of its encoding and two offsets per member.
void appendAnswerObject(std::string& out, std::string_view answer);

}  // namespace kestrovan::logging
