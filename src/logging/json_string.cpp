#include "logging/json_string.h"

#include <array>
#include <cstdint>

#include "text/ascii.h"
#include "text/utf8.h"

namespace kestrovan::logging {
namespace {

namespace utf8 = kestrovan::text::utf8;

bool isLineOrParagraphSeparator(std::string_view sequence) {
  return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9";
}

// Bytes that are copied as they are under both rules; everything else takes a closer look.
constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<std::uint8_t>(c)] = false;
  return plain;
}();

// Appends the sequence at the start of `text` (first byte 0x80 or above) and returns how
// many bytes it took: the whole well-formed sequence, or one byte replaced by \ufffd.
std::size_t appendNonAscii(std::string& out, std::string_view text, bool nested) {
  const utf8::Decoded decoded = utf8::decode(text);
  if (!decoded.valid) {
    out += "\\ufffd";
    return 1;
  }
  const std::size_t length = decoded.width;
  const std::string_view sequence = text.substr(0, length);
  if (nested && isLineOrParagraphSeparator(sequence)) {
    out += sequence.back() == '\xA8' ? "\\u2028" : "\\u2029";
  } else {
    out.append(sequence);
  }
  return length;
}

void appendEscapedByte(std::string& out, std::uint8_t c) {
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  const char escape[] = {'\\', 'u', '0', '0', text::kLowerHexDigits[c >> 4], text::kLowerHexDigits[c & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, StringRule rule) {
  const bool nested = rule == StringRule::kNested;
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && kPlainBytes[static_cast<std::uint8_t>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    i = run;

    const auto c = static_cast<std::uint8_t>(text[i]);
    const bool htmlCharacter = c == '<' || c == '>' || c == '&';
    std::size_t consumed = 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if ((htmlCharacter && !nested) || (c == 0x7F && nested)) {
      out += static_cast<char>(c);
    } else if (c < 0x80) {
      appendEscapedByte(out, c);  // controls, 0x7F, and < > & under the nested rule
    } else {
      consumed = appendNonAscii(out, text.substr(i), nested);
    }
    i += consumed;
  }
  out += '"';
}

}  // namespace kestrovan::logging
