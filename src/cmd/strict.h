#pragma once
// --strict: the checks that turn a run which would quietly upload nothing into a failure.

#include <string>
#include <vector>

#include "errors/result.h"

namespace kestrovan::cmd {

/// Fails, naming each, when any of `assetDirs` does not exist; made before the walk, so that
/// nothing is uploaded from the others.
Status requireExistingDirectories(const std::vector<std::string>& assetDirs);

/// The summary's part for a walk of `assetDirs` that found no font file.
std::string noFontFoundPart(const std::vector<std::string>& assetDirs);

}  // namespace kestrovan::cmd
