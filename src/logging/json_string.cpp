#include "logging/json_string.h"

#include <array>
#include <cstdint>

namespace kestrovan::logging {
namespace {

// Length of the well-formed UTF-8 sequence of 2 to 4 bytes at the start of `s`, or 0.
// Overlong forms, UTF-16 surrogates (ED A0..BF) and code points above U+10FFFF are not
// well-formed; the ranges of the second byte below are what excludes them.
std::size_t wellFormedSequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  auto continuation = [&](std::size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  std::uint8_t secondLow = 0x80;
  std::uint8_t secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length || byte(1) < secondLow || byte(1) > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!continuation(i)) return 0;
  }
  return length;
}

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
  const std::size_t length = wellFormedSequenceLength(text);
  if (length == 0) {
    out += "\\ufffd";
    return 1;
  }
  const std::string_view sequence = text.substr(0, length);
  if (nested && isLineOrParagraphSeparator(sequence)) {
    out += sequence.back() == '\xA8' ? "\\u2028" : "\\u2029";
  } else {
    out.append(sequence);
  }
  return length;
}

void appendEscapedByte(std::string& out, std::uint8_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out.append(escape, sizeof escape);
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, StringRule rule) {
  const bool nested = rule == StringRule::nested;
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
