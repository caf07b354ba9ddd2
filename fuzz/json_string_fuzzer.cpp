// The log string rules on arbitrary bytes. For both rules the output must read back, with an
// independent JSON parser, as one string: the input itself when it is well-formed UTF-8, else the
// input with every byte that does not begin a well-formed sequence replaced by U+FFFD. Each rule's
// own escapes are checked on the raw output.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "check.h"
#include "logging/json_string.h"
#include "utf8_oracle.h"

namespace {

using kestrovan::fuzz::require;
using kestrovan::logging::StringRule;

std::string encode(std::string_view input, StringRule rule) {
  std::string out = "prefix";  // the function appends: what is already there must stay
  kestrovan::logging::appendJsonString(out, input, rule);
  require(out.starts_with("prefix"), "appendJsonString changed what was already in the buffer", out);
  return out.substr(6);
}

void checkRule(std::string_view input, const std::string& expected, StringRule rule) {
  const std::string out = encode(input, rule);
  const char* name = rule == StringRule::kTopLevel ? "top-level rule: " : "nested rule: ";
  const auto parsed = nlohmann::json::parse(out, nullptr, false);
  require(!parsed.is_discarded() && parsed.is_string(), std::string(name) + "output is not one JSON string", out);
  require(parsed.get<std::string>() == expected, std::string(name) + "output does not read back as expected", out);
  if (rule == StringRule::kTopLevel) {
    require(out.find('\x7F') == std::string::npos, "top-level rule: 0x7F left unescaped", out);
  } else {
    require(out.find_first_of("<>&") == std::string::npos, "nested rule: < > or & left unescaped", out);
    require(out.find("\xE2\x80\xA8") == std::string::npos && out.find("\xE2\x80\xA9") == std::string::npos,
            "nested rule: U+2028 or U+2029 left unescaped", out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string expected = kestrovan::fuzz::withReplacementCharacters(input);
  checkRule(input, expected, StringRule::kTopLevel);
  checkRule(input, expected, StringRule::kNested);
  return 0;
}
