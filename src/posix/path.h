#pragma once
// Lexical path joining and cleaning: text only, the file system is never consulted.

#include <string>
#include <string_view>

namespace kestrovan::posix {

/// The shortest lexically equivalent form of `path`: one "/" between elements, no "."
/// elements, ".." resolved against the element before it, "." for an empty result.
std::string cleanPath(std::string_view path);

/// `dir` and `name` joined with "/" and cleaned; an empty element is left out.
std::string joinPath(std::string_view dir, std::string_view name);

/// The last element of `path`: trailing "/" dropped, then everything after the last "/";
/// "." for an empty path and "/" for a path of separators only.
std::string baseName(std::string_view path);

}  // namespace kestrovan::posix
