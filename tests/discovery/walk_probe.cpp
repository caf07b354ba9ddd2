// Runs one walk over its arguments and prints the outcome after whatever the walk logged,
// so tests can run a walk as another user.

#include <iostream>
#include <string>
#include <vector>

#include "discovery/walk.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kestrovan::Result<kestrovan::discovery::FoundFonts> result = kestrovan::discovery::collectFilePaths(args);
  if (!result) {
    std::cout << "error: " << result.error().text() << "\n";
    return 0;
  }
  for (const std::string& path : result->filePaths) std::cout << "kept: " << path << "\n";
  if (result->unreadableFiles > 0) std::cout << "unreadable: " << result->unreadableFiles << "\n";
  return 0;
}
