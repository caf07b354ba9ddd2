#pragma once
// The content check that decides whether a file found by the walk is a font to upload.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrovan::discovery {

/// The primary media type names of the fonts the tool uploads; every other name is refused.
inline constexpr std::array<std::string_view, 4> kValidMIMETypes = {"font/ttf", "font/otf", "font/woff", "font/woff2"};

/// Whether `mimeType` is exactly (case included) one of kValidMIMETypes.
bool isValidFontMIMEType(std::string_view mimeType);

/// Whether the file at `filePath` begins like a TrueType, OpenType, WOFF or WOFF2 font.
/// A file that cannot be opened or read is logged and counts as no font.
bool isValidContentType(const std::string& filePath);

/// A font as the upload would send it: its type (one of kValidMIMETypes) and size in bytes.
struct FontFile {
  std::string_view contentType;
  std::uint64_t size = 0;
};

/// The file at `filePath`, opened as the upload opens it, if it begins like a font; nothing
/// for any other content, or after a failure to open or read it was logged as the check logs it.
std::optional<FontFile> inspectFont(const std::string& filePath);

}  // namespace kestrovan::discovery
