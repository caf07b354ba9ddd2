/*
 * Cleans a path in one left-to-right pass, appending elements to the output and cutting it back on
 * "..". Joining ends in the same pass; taking the last element does no cleaning.
 */
#include "posix/path.h"

namespace kestrovan::posix {

std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // out[0, floor) is the part ".." may not remove: the root, or a leading run of "..".
  std::size_t floor = out.size();

  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;

    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        const std::size_t slash = out.rfind('/');
        // With "/a" the slash at 0 lies below floor 1, so the root stays; "a/b" is cut at 1 to
        // "a".
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // Raising the floor keeps a later ".." from removing this one: "../.." stays whole.
        floor = out.size();
      }
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += element;
  }
  return out.empty() ? std::string(".") : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  std::string joined;
  joined.reserve(dir.size() + 1 + name.size());
  joined.append(dir);
  // A slash after an empty `dir` would turn "a" into the rooted "/a".
  if (!dir.empty() && !name.empty()) joined += '/';
  joined.append(name);
  return cleanPath(joined);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace kestrovan::posix
