#include "discovery/font_check.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "discovery/read_prefix.h"
#include "posix/unique_handle.h"
#include "logging/logger.h"
#include "sniff/sniff.h"

namespace kestrovan::discovery {

bool isValidFontMIMEType(std::string_view mimeType) {
  return std::ranges::find(kValidMIMETypes, mimeType) != kValidMIMETypes.end();
}

bool isValidContentType(const std::string& filePath) {
  const posix::UniqueFd fd(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const Error error = Error::fromErrno("open", filePath, errno);
    logging::Get().err(error).str("filepath", filePath).send("Error occurred while opening file");
    return false;
  }
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(fd.get(), filePath, buffer);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return false;
  }
  return isValidFontMIMEType(sniff::detect(std::string_view(buffer.data(), *size)));
}

}  // namespace kestrovan::discovery
