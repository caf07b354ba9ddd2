#pragma once
// Placeholder substitution for generated texts (completion scripts and their help).

#include <string>
#include <string_view>

namespace kestrovan::text {

/// `text` with every occurrence of `placeholder` (not empty), left to right and without
/// overlap, replaced by `value`; the inserted values are not searched again.
std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace kestrovan::text
