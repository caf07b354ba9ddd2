#pragma once
// The content check that decides whether a file found by the walk is a font to upload.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "posix/open_regular.h"

namespace kestrovan::discovery {

/// The primary media type names of the fonts the tool uploads; every other name is refused.
inline constexpr std::array<std::string_view, 4> kValidMIMETypes = {"font/ttf", "font/otf", "font/woff", "font/woff2"};

/// Whether `mimeType` is exactly (case included) one of kValidMIMETypes.
bool isValidFontMIMEType(std::string_view mimeType);

/// A font as the upload would send it: its type (one of kValidMIMETypes), size in bytes, and
/// which file was checked.
struct FontFile {
  std::string_view contentType;
  std::uint64_t size = 0;
  posix::FileId id;
};

/// What the check found in one file.
struct Inspection {
  /// The font, when the file begins like a TrueType, OpenType, WOFF or WOFF2 font.
  std::optional<FontFile> font;
  /// The file could not be opened or read; the failure has been logged.
  bool unreadable = false;
};

/// The file at `filePath`, opened as the upload opens it and checked by its first bytes.
Inspection inspectFont(const std::string& filePath);

/// As inspectFont, for the entry `name` of the directory open as `dirFd`, whose path is
/// `filePath`; nothing when the entry was removed before it could be opened (nothing logged).
std::optional<Inspection> inspectEntry(int dirFd, const std::string& name, const std::string& filePath);

}  // namespace kestrovan::discovery
