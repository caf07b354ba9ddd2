#include "cmd/strict.h"

#include "posix/not_found.h"
#include "text/quote.h"

namespace kestrovan::cmd {
namespace {

// The paths quoted and joined with ", ", so that a name with a space or a line break still reads as one.
std::string quotedList(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& path : paths) {
    if (!list.empty()) list += ", ";
    list += text::quote(path);
  }
  return list;
}

}  // namespace

Status requireExistingDirectories(const std::vector<std::string>& assetDirs) {
  std::vector<std::string> missing;
  for (const std::string& dir : assetDirs) {
    if (posix::notFound(dir)) missing.push_back(dir);
  }
  if (missing.empty()) return Status::success();
  if (missing.size() == 1) return Error("directory " + quotedList(missing) + " does not exist");
  return Error("directories " + quotedList(missing) + " do not exist");
}

std::string noFontFoundPart(const std::vector<std::string>& assetDirs) {
  return "no font file found in " + quotedList(assetDirs);
}

}  // namespace kestrovan::cmd
