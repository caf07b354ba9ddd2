/*
 * Decides whether a file is a font from its first bytes alone; its name plays no part. The two
 * entry points differ in how they open the file, then share inspectOpened, which reads the prefix,
 * detects its type and looks that up in kValidMIMETypes. Failures to open or read are logged there
 * and returned as a flag, not as an error, so one bad file does not end the walk.
 */
#include "discovery/font_check.h"

#include <algorithm>

#include "discovery/read_prefix.h"
#include "logging/logger.h"
#include "posix/open_regular.h"
#include "sniff/sniff.h"

namespace kestrovan::discovery {

namespace {

/// The check of a file as opened (or not) by either way in.
Inspection inspectOpened(const Result<posix::RegularFile>& file, const std::string& filePath) {
  if (!file) {
    logging::Get().err(file.error()).str("filepath", filePath).send("Error occurred while opening file");
    return {.font = std::nullopt, .unreadable = true};
  }
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(file->fd.get(), filePath, buffer, file->size);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return {.font = std::nullopt, .unreadable = true};
  }
  // Only the first *size bytes of the buffer were filled; the rest is uninitialised and must stay
  // out of the view.
  const std::string_view type = sniff::detect(std::string_view(buffer.data(), *size));
  // Readable but no font: both fields keep their defaults, which callers tell apart from
  // unreadable.
  if (!isValidFontMIMEType(type)) return {};
  return {.font = FontFile{type, file->size, file->id}};
}

}  // namespace

bool isValidFontMIMEType(std::string_view mimeType) {
  return std::ranges::find(kValidMIMETypes, mimeType) != kValidMIMETypes.end();
}

Inspection inspectFont(const std::string& filePath) {
  return inspectOpened(posix::openRegularFile(filePath), filePath);
}

std::optional<Inspection> inspectEntry(int dirFd, const std::string& name, const std::string& filePath) {
  const Result<posix::RegularFile> file = posix::openRegularFileAt(dirFd, name, filePath);
  // Gone between the listing and the open: as if it had never been listed.
  if (!file && file.error().is(posix::ErrNotExist)) return std::nullopt;
  return inspectOpened(file, filePath);
}

}  // namespace kestrovan::discovery
