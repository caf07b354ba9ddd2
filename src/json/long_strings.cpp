#include "json/long_strings.h"

#include <utility>

namespace kestrovan::json {
namespace {

// The end of the string whose content starts at `start` (its closing quote, or the end of the
// text) and whether its content reads as it stands.
struct StringEnd {
  std::size_t end;
  bool plain;
};

StringEnd findStringEnd(std::string_view json, std::size_t start) {
  bool plain = true;
  std::size_t at = start;
  for (; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] == '\\') {
      plain = false;
      ++at;  // the escaped character, which may be a quote
    } else if (static_cast<unsigned char>(json[at]) < 0x20) {
      plain = false;
    }
  }
  return {at, plain && at < json.size()};
}

}  // namespace

std::optional<Skeleton> skeletonWithoutLongStrings(std::string_view json, std::size_t minBytes) {
  std::vector<LongString> strings;
  std::size_t token = 0;
  // Outside strings a quote can only open one, so following quotes from the start finds
  // every string of a JSON text.
  for (std::size_t at = json.find('"'); at != std::string_view::npos; ++token) {
    const std::size_t start = at + 1;
    const StringEnd string = findStringEnd(json, start);
    if (string.plain && string.end - start >= minBytes) strings.push_back({token, start, string.end - start});
    if (string.end >= json.size()) break;
    at = json.find('"', string.end + 1);
  }
  if (strings.empty()) return std::nullopt;

  Skeleton skeleton;
  std::size_t takenOut = 0;
  for (const LongString& string : strings) takenOut += string.size;
  skeleton.text.reserve(json.size() - takenOut);
  std::size_t from = 0;
  for (const LongString& string : strings) {
    skeleton.text.append(json.substr(from, string.offset - from));
    from = string.offset + string.size;
  }
  skeleton.text.append(json.substr(from));
  skeleton.strings = std::move(strings);
  return skeleton;
}

}  // namespace kestrovan::json
