#include <iostream>
#include <string>
#include <vector>

#include "cmd/root.h"
#include "version.h"

int main(int argc, char** argv) {
  // Start-up steps that must precede everything else (standard streams, logger) go here.

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const kestrovan::Status failed = kestrovan::cmd::Execute(kestrovan::kVersion, args)) {
    std::cout.flush();
    std::cerr << failed->text();
    return 1;
  }
  return 0;
}
