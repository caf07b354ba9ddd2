/*
 * Reports what an upload would send by opening, measuring and sniffing each file in turn, and
 * skips a file that fails so that the rest are still listed.
 */
#include "cmd/dry_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "cmd/font_check.h"
#include "cmd/open_regular.h"
#include "logging/logger.h"

namespace kestrovan::cmd {
namespace {

Result<std::uint64_t> sizeOf(int fd, const std::string& filePath) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Error::fromErrno("stat", filePath, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace

void logPlannedUploads(const std::vector<std::string>& filePaths) {
  const auto& log = logging::Get();
  for (const std::string& filePath : filePaths) {
    // Opened as the upload opens it, so that a file swapped since the walk is refused alike.
    const Result<UniqueFd> file = openRegularFile(filePath);
    // An open failure is carried over as the size's error, so both kinds reach the one log line
    // below.
    const Result<std::uint64_t> size = file ? sizeOf(file->get(), filePath) : Result<std::uint64_t>(file.error());
    if (!size) {
      log.err(size.error()).str("filepath", filePath).send("Error occurred while opening file");
      continue;
    }
    const std::optional<std::string_view> contentType = fontType(file->get(), filePath);
    // fontType has already logged a failed read; a file that is not a font is passed over in
    // silence.
    if (!contentType) continue;
    log.info()
        .str("filepath", filePath)
        .str("content_type", *contentType)
        .number("size", *size)
        .send("Would upload asset");
  }
}

}  // namespace kestrovan::cmd
