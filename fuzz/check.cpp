/*
 * Builds the whole report first, then writes it to stderr and aborts.
 */
#include "check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrovan::fuzz {

void fail(std::string_view what, std::string_view detail) {
  std::string report = "fuzz property broken: ";
  report.append(what);
  if (!detail.empty()) {
    report += "\n--- offending text ---\n";
    report.append(detail);
    report += "\n--- end ---";
  }
  report += '\n';
  // The explicit length keeps NUL bytes in the offending text.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::abort();
}

}  // namespace kestrovan::fuzz
