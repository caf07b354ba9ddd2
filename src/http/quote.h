#pragma once
// Double-quoted text with escapes, as Go's %q writes it, for URLs and names inside error texts.

#include <string>
#include <string_view>

namespace kestrovan::http {

/// `text` between double quotes; quotes, backslashes and control bytes escaped.
std::string quote(std::string_view text);

}  // namespace kestrovan::http
