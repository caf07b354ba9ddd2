#pragma once
// Names the media type of a file from its first bytes, never from its name.

#include <cstddef>
#include <string_view>

namespace kestrovan::sniff {

/// How many leading bytes of a file a caller hands to detect; no test looks further.
inline constexpr std::size_t kPrefixLimit = 3072;

/// The primary media type name of content that begins with `prefix` ("font/ttf",
/// "application/octet-stream" when no test accepts).
std::string_view detect(std::string_view prefix);

}  // namespace kestrovan::sniff
