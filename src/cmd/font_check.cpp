/*
 * Decides from a file's leading bytes whether it is an accepted font, either by path through
 * isValidContentType or on a descriptor the caller already holds through fontType.
 */
#include "cmd/font_check.h"

#include <algorithm>

#include "cmd/open_regular.h"
#include "cmd/read_prefix.h"
#include "logging/logger.h"
#include "sniff/sniff.h"

namespace kestrovan::cmd {

bool isValidFontMIMEType(std::string_view mimeType) {
  return std::ranges::find(validMIMETypes, mimeType) != validMIMETypes.end();
}

bool isValidContentType(const std::string& filePath) {
  const Result<UniqueFd> fd = openRegularFile(filePath);
  if (!fd) {
    logging::Get().err(fd.error()).str("filepath", filePath).send("Error occurred while opening file");
    return false;
  }
  return fontType(fd->get(), filePath).has_value();
}

// No value covers two cases: a read error, which is logged here, and a type outside
// validMIMETypes, which is not.
std::optional<std::string_view> fontType(int fd, const std::string& filePath) {
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(fd, filePath, buffer);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return std::nullopt;
  }
  // The view stops at *size, since the buffer starts uninitialised.
  const std::string_view type = sniff::detect(std::string_view(buffer.data(), *size));
  if (!isValidFontMIMEType(type)) return std::nullopt;
  return type;
}

}  // namespace kestrovan::cmd
