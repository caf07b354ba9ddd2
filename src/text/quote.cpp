/*
 * Builds quoted, printable forms of words for messages. quote() and canBackquote() walk the text
 * rune by rune, cutting off the decoded width each round, while quoteRune() takes a single code
 * point. Both quoting functions share appendEscapedRune(), and quoteListBackquoted() falls back to
 * quote() for a word that canBackquote() refuses.
 */
#include "text/quote.h"

#include "text/ascii.h"
#include "text/utf8.h"

namespace kestrovan::text {
namespace {

void appendHex(std::string& out, char32_t value, int digits) {
  // Goes from the top nibble down and keeps leading zeros: 0x1 with two digits uses shifts 4 and 0
  // and gives 01.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kLowerHexDigits[(value >> shift) & 0xF]);
}

void appendEscapedRune(std::string& out, char32_t rune, char quoteChar) {
  if (rune == static_cast<char32_t>(quoteChar) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  // Tested after the quote and backslash, which are printable too and would otherwise go out bare.
  if (utf8::isPrint(rune)) {
    utf8::append(out, rune);
    return;
  }
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (rune < ' ' || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const utf8::Decoded d = utf8::decode(text);
    if (!d.valid) {
      out += "\\x";
      // Taken from the text, since d.rune is only U+FFFD here: byte 0xFF gives \xff.
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else {
      appendEscapedRune(out, d.rune, '"');
    }
    text.remove_prefix(d.width);
  }
  out.push_back('"');
  return out;
}

std::string quoteRune(char32_t rune) {
  if (rune > utf8::kMaxRune || (rune >= 0xD800 && rune <= 0xDFFF)) rune = utf8::kReplacement;
  std::string out = "'";
  appendEscapedRune(out, rune, '\'');
  out.push_back('\'');
  return out;
}

bool canBackquote(std::string_view text) {
  while (!text.empty()) {
    const utf8::Decoded d = utf8::decode(text);
    text.remove_prefix(d.width);
    if (!d.valid) return false;
    if (d.width > 1) {
      if (d.rune == 0xFEFF) return false;
      continue;
    }
    if ((d.rune < ' ' && d.rune != '\t') || d.rune == '`' || d.rune == 0x7F) return false;
  }
  return true;
}

std::string quoteListBackquoted(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += canBackquote(words[i]) ? "`" + words[i] + "`" : quote(words[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace kestrovan::text
