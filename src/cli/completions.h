#pragma once
// What a completion request answers: candidates and a directive telling the shell what to do next.

#include <string>
#include <vector>

namespace kestrovan::cli {

/// Bits telling the shell script how to treat the candidates.
enum Directive : unsigned {
  kDirectiveDefault = 0,      ///< no special handling; with no candidates the shell completes file names
  kDirectiveError = 1,        ///< the request failed; the shell offers nothing
  kDirectiveNoSpace = 2,      ///< no space after the completed word
  kDirectiveNoFileComp = 4,   ///< never fall back to file names
  kDirectiveFilterDirs = 16,  ///< complete directory names only
};

/// Candidates ("word" or "word\tdescription") and the directive for the shell.
struct Completions {
  std::vector<std::string> candidates;
  unsigned directive = kDirectiveDefault;
};

}  // namespace kestrovan::cli
