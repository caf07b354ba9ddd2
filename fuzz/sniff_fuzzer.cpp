// The sniffer on arbitrary prefixes, against the font rules written down a second time here:
// a prefix is a font exactly when it carries one of the four font signatures and no earlier test
// can take it. Where the rules leave the answer open (the complete brand lists of the ISO media
// tests), either verdict is accepted.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "sniff/sniff.h"

namespace {

using namespace std::string_view_literals;
using kestrovan::fuzz::require;

struct Prefix {
  std::string_view bytes;

  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(bytes[i]); }
  bool has(std::size_t offset, std::string_view text) const {
    return bytes.size() >= offset + text.size() && bytes.compare(offset, text.size(), text) == 0;
  }
  bool hasAny(std::size_t offset, std::initializer_list<std::string_view> texts) const {
    return std::any_of(texts.begin(), texts.end(), [&](std::string_view t) { return has(offset, t); });
  }
};

// The font type whose signature the prefix carries, if any.
std::optional<std::string_view> fontSignature(const Prefix& p) {
  if (p.has(0, "\x00\x01\x00\x00"sv)) {
    const bool databaseHeader = p.bytes.size() >= 19 && p.hasAny(4, {"Standard ACE DB", "Standard Jet DB"});
    if (!databaseHeader) return "font/ttf";
  }
  if (p.has(0, "wOFF")) return "font/woff";
  if (p.has(0, "wOF2")) return "font/woff2";
  if (p.has(0, "OTTO\x00"sv)) return "font/otf";
  return std::nullopt;
}

bool jpeg2000(const Prefix& p) {
  return p.bytes.size() >= 24 && p.hasAny(4, {"jP  ", "jP2 "}) && p.hasAny(20, {"jp2 ", "jpx ", "jpm "});
}

bool within(std::uint8_t c, std::uint8_t lo, std::uint8_t hi) { return lo <= c && c <= hi; }

bool tar(const Prefix& p) {
  if (p.bytes.size() >= 512 && p.has(257, "ustar")) return true;
  if (p.bytes.size() < 256 || !within(p[0], 0x21, 0xEF)) return false;
  for (std::size_t i : {105, 113, 121, 134, 146, 153}) {
    if (!within(p[i], '0', '7')) return false;
  }
  for (std::size_t i : {106, 114, 122}) {
    if (!within(p[i], ' ', '7')) return false;
  }
  for (std::size_t i : {107, 115, 123}) {
    if (p[i] != 0) return false;
  }
  if (p[154] > '7') return false;
  for (std::size_t i : {135, 147, 155}) {
    if (p[i] != 0 && p[i] != ' ') return false;
  }
  return true;
}

bool quickTimeAtom(const Prefix& p) {
  if (p.bytes.size() < 12) return false;
  if (p[0] == 0 && p.hasAny(4, {"ftypqt  ", "ftypmoov"})) return true;
  return p.hasAny(4, {"moov\x00"sv, "mdat\x00"sv, "free\x00"sv, "skip\x00"sv, "pnot\x00"sv});
}

enum class Verdict { kTaken, kNotTaken, kOpen };

// ISO base media: the brands the rules name are taken for sure; other brands are left open.
Verdict isoMedia(const Prefix& p) {
  if (p.bytes.size() < 12 || !p.has(4, "ftyp")) return Verdict::kNotTaken;
  if (p.hasAny(8, {"mqt ", "isom", "mp41", "mp42", "avc1", "dash", "3gp4", "M4A ", "M4V "})) return Verdict::kTaken;
  return Verdict::kOpen;
}

// Whether one of the tests tried before the font tests takes the prefix.
Verdict earlierTestTakes(const Prefix& p) {
  if (jpeg2000(p) || tar(p) || quickTimeAtom(p)) return Verdict::kTaken;
  return isoMedia(p);
}

constexpr std::string_view kFontTypes[] = {"font/ttf", "font/otf", "font/woff", "font/woff2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), std::min(size, kestrovan::sniff::kPrefixLimit));
  const std::string_view detected = kestrovan::sniff::detect(bytes);
  const bool detectedFont = std::find(std::begin(kFontTypes), std::end(kFontTypes), detected) != std::end(kFontTypes);

  const Prefix prefix{bytes};
  const std::optional<std::string_view> signature = fontSignature(prefix);
  const Verdict earlier = earlierTestTakes(prefix);
  if (!signature || earlier == Verdict::kTaken) {
    require(!detectedFont, "detected a font that the rules reject: " + std::string(detected));
  } else if (earlier == Verdict::kNotTaken) {
    require(detected == *signature, "expected " + std::string(*signature) + ", detected " + std::string(detected));
  } else {
    require(!detectedFont || detected == *signature, "detected the wrong font type: " + std::string(detected));
  }
  return 0;
}
