#include "discovery/font_check.h"

#include <algorithm>

#include "discovery/read_prefix.h"
#include "logging/logger.h"
#include "posix/open_regular.h"
#include "sniff/sniff.h"

namespace kestrovan::discovery {
namespace {

// The font type the open file begins like, read from its current offset; nothing for any
// other content, or after a failed read was logged.
std::optional<std::string_view> fontType(int fd, const std::string& filePath) {
  std::array<char, sniff::kPrefixLimit> buffer;
  const Result<std::size_t> size = readPrefix(fd, filePath, buffer);
  if (!size) {
    logging::Get().err(size.error()).str("filepath", filePath).send("Error validating content type");
    return std::nullopt;
  }
  const std::string_view type = sniff::detect(std::string_view(buffer.data(), *size));
  if (!isValidFontMIMEType(type)) return std::nullopt;
  return type;
}

}  // namespace

bool isValidFontMIMEType(std::string_view mimeType) {
  return std::ranges::find(kValidMIMETypes, mimeType) != kValidMIMETypes.end();
}

bool isValidContentType(const std::string& filePath) { return inspectFont(filePath).has_value(); }

std::optional<FontFile> inspectFont(const std::string& filePath) {
  const Result<posix::RegularFile> file = posix::openRegularFile(filePath);
  if (!file) {
    logging::Get().err(file.error()).str("filepath", filePath).send("Error occurred while opening file");
    return std::nullopt;
  }
  const std::optional<std::string_view> type = fontType(file->fd.get(), filePath);
  if (!type) return std::nullopt;
  return FontFile{*type, file->size};
}

}  // namespace kestrovan::discovery
