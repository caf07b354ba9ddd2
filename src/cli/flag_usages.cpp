/*
 * Lays out a set's visible flags as two aligned columns. The left parts are built first, because
 * the widest one decides where every description starts; a second loop then pads and joins them.
 */
#include <algorithm>

#include "cli/flag_set.h"
#include "text/quote.h"

namespace kestrovan::cli {
namespace {

std::string flagPart(const Flag& flag) {
  // The six spaces are as wide as "  -x, ", so long names line up whether or not a shorthand
  // precedes them.
  std::string part = flag.shorthand() != '\0' ? std::string("  -") + flag.shorthand() + ", --" + flag.name()
                                              : "      --" + flag.name();
  if (!flag.typeName().empty()) part.append(" ").append(flag.typeName());
  return part;
}

std::string description(const Flag& flag, std::size_t column) {
  std::string text;
  // A multi-line usage continues in the description column.
  for (char c : flag.usage()) {
    text.push_back(c);
    if (c == '\n') text.append(column, ' ');
  }
  if (!flag.defaultIsZero()) {
    text += flag.kind() == FlagKind::kString ? " (default " + kestrovan::text::quote(flag.defaultValue()) + ")"
                                             : " (default " + flag.defaultValue() + ")";
  }
  return text;
}

}  // namespace

std::string flagUsages(const FlagSet& flags) {
  const std::vector<const Flag*> visible = flags.visibleSorted();
  std::vector<std::string> parts;
  std::size_t widest = 0;
  for (const Flag* flag : visible) {
    parts.push_back(flagPart(*flag));
    widest = std::max(widest, parts.back().size());
  }
  // Descriptions start three columns after the widest flag part.
  const std::size_t column = widest + 3;
  std::string out;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    out += parts[i];
    // With "  -h, --help" (12) and "      --port int" (16) the column is 19, so the padding is 7
    // and 3. It cannot go below 3, since no part is wider than `widest`.
    out.append(column - parts[i].size(), ' ');
    out += description(*visible[i], column);
    out.push_back('\n');
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

}  // namespace kestrovan::cli
