#include "discovery/font_check.h"

#include <algorithm>

#include "discovery/read_prefix.h"
#include "posix/open_regular.h"
#include "logging/logger.h"
#include "sniff/sniff.h"

namespace kestrovan::discovery {

bool isValidFontMIMEType(std::string_view mimeType) {
  return std::ranges::find(kValidMIMETypes, mimeType) != kValidMIMETypes.end();
}

bool isValidContentType(const std::string& filePath) {
  const Result<posix::UniqueFd> fd = posix::openRegularFile(filePath);
  if (!fd) {
    logging::Get().err(fd.error()).str("filepath", filePath).send("Error occurred while opening file");
    return false;
  }
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(fd->get(), filePath, buffer);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return false;
  }
  return isValidFontMIMEType(sniff::detect(std::string_view(buffer.data(), *size)));
}

}  // namespace kestrovan::discovery
