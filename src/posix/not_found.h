#pragma once
// Whether a path names nothing at all, for checks made before a walk starts.

#include <string>

namespace kestrovan::posix {

/// True when `path`, followed through symbolic links, names nothing (ENOENT). Any other
/// failure to take its status is false: the walk that follows reports it in its own words.
bool notFound(const std::string& path);

}  // namespace kestrovan::posix
