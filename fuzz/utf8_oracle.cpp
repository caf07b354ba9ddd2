#include "utf8_oracle.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace kestrovan::fuzz {

// nlohmann-json's encoder refuses malformed UTF-8: that refusal is the oracle.
bool wellFormedUtf8(std::string_view text) {
  try {
    (void)nlohmann::json(std::string(text)).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

std::string withReplacementCharacters(std::string_view text) {
  if (wellFormedUtf8(text)) return std::string(text);
  std::string replaced;
  std::size_t i = 0;
  while (i < text.size()) {
    // The shortest well-formed piece that starts here is exactly the sequence the byte begins.
    std::size_t length = static_cast<std::uint8_t>(text[i]) < 0x80 ? 1 : 0;
    for (std::size_t n = 2; length == 0 && n <= 4 && i + n <= text.size(); ++n) {
      if (wellFormedUtf8(text.substr(i, n))) length = n;
    }
    if (length == 0) {
      replaced += "\xEF\xBF\xBD";
      length = 1;
    } else {
      replaced.append(text.substr(i, length));
    }
    i += length;
  }
  return replaced;
}

}  // namespace kestrovan::fuzz
