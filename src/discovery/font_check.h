#pragma once
// The content check that decides whether a file found by the walk is a font to upload.

#include <array>
#include <string>
#include <string_view>

namespace kestrovan::discovery {

/// The primary media type names of the fonts the tool uploads; every other name is refused.
inline constexpr std::array<std::string_view, 4> kValidMIMETypes = {"font/ttf", "font/otf", "font/woff",
                                                                   "font/woff2"};

/// Whether `mimeType` is exactly (case included) one of kValidMIMETypes.
bool isValidFontMIMEType(std::string_view mimeType);

/// Whether the file at `filePath` begins like a TrueType, OpenType, WOFF or WOFF2 font.
/// A file that cannot be opened or read is logged and counts as no font.
bool isValidContentType(const std::string& filePath);

}  // namespace kestrovan::discovery
