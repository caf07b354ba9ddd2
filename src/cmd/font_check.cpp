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
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(fd->get(), filePath, buffer);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return false;
  }
  return isValidFontMIMEType(sniff::detect(std::string_view(buffer.data(), *size)));
}

}  // namespace kestrovan::cmd
