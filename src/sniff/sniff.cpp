#include "sniff/sniff.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>

namespace kestrovan::sniff {
namespace {

using namespace std::string_view_literals;

/// Whether `p` holds `expected` at `offset`.
bool at(std::string_view p, std::size_t offset, std::string_view expected) {
  return p.size() >= offset + expected.size() && p.substr(offset, expected.size()) == expected;
}

/// Whether every byte of `p` at `offsets` lies in [lo, hi]; `p` must reach every offset.
bool allInRange(std::string_view p, std::initializer_list<std::size_t> offsets, unsigned char lo, unsigned char hi) {
  return std::ranges::all_of(offsets, [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(p[i]);
    return c >= lo && c <= hi;
  });
}

bool jpeg2000(std::string_view p, std::string_view brand) {
  return p.size() >= 24 && (at(p, 4, "jP  ") || at(p, 4, "jP2 ")) && at(p, 20, brand);
}

bool posixTar(std::string_view p) { return p.size() >= 512 && at(p, 257, "ustar"); }

// The pre-POSIX header has no magic: its numeric fields are octal text with fixed terminators.
bool oldTar(std::string_view p) {
  if (p.size() < 256) return false;
  const auto first = static_cast<unsigned char>(p[0]);
  const bool spaceOrNul = std::ranges::all_of(std::array{135, 147, 155}, [&](int i) {
    return p[static_cast<std::size_t>(i)] == '\0' || p[static_cast<std::size_t>(i)] == ' ';
  });
  return first >= 0x21 && first <= 0xEF && allInRange(p, {105, 113, 121, 134, 146, 153}, '0', '7') &&
         allInRange(p, {106, 114, 122}, ' ', '7') && allInRange(p, {107, 115, 123}, 0, 0) &&
         allInRange(p, {154}, 0, '7') && spaceOrNul;
}

bool quickTimeAtom(std::string_view p) {
  if (p.size() < 12) return false;
  // A text file may hold "ftypqt  " at 4; a real atom's 32-bit size starts with a zero byte.
  if (at(p, 4, "ftypqt  ") || at(p, 4, "ftypmoov")) return p[0] == '\0';
  for (std::string_view atom : {"moov\0"sv, "mdat\0"sv, "free\0"sv, "skip\0"sv, "pnot\0"sv}) {
    if (at(p, 4, atom)) return true;
  }
  return at(p, 0, "\0\0\0\x08wide"sv);
}

/// An ISO base media file whose major brand (bytes 8 to 11) is one of `brands`.
bool majorBrand(std::string_view p, std::span<const std::string_view> brands) {
  return p.size() >= 12 && at(p, 4, "ftyp") && std::ranges::find(brands, p.substr(8, 4)) != brands.end();
}

constexpr std::string_view kQuickTimeBrands[] = {"mqt "};
constexpr std::string_view kMp4Brands[] = {"avc1", "dash", "iso2", "iso3", "iso4", "iso5", "iso6", "iso7",
                                           "iso8", "iso9", "isom", "mmp4", "mp41", "mp42", "mp4v", "mp71",
                                           "MSNV", "NDAS", "NDSC", "NDSH", "NDSM", "NDSP", "NDSS", "NDXC",
                                           "NDXH", "NDXM", "NDXP", "NDXS", "F4V ", "F4P "};
constexpr std::string_view kThreeGppBrands[] = {"3gp1", "3gp2", "3gp3", "3gp4", "3gp5", "3gp6",
                                                "3gp7", "3gs7", "3ge6", "3ge7", "3gg6"};
constexpr std::string_view kThreeGpp2Brands[] = {"3g24", "3g25", "3g26", "3g2a", "3g2b", "3g2c", "KDDI"};
constexpr std::string_view kAudioMp4Brands[] = {"F4A ", "F4B "};
constexpr std::string_view kM4aBrands[] = {"M4A "};
constexpr std::string_view kM4vBrands[] = {"M4V ", "M4VH", "M4VP"};

// The header of a desktop database file starts like a TrueType font.
bool msAccess(std::string_view p) {
  return at(p, 0, "\0\x01\0\0"sv) && (at(p, 4, "Standard ACE DB") || at(p, 4, "Standard Jet DB"));
}

struct Test {
  std::string_view type;
  bool (*accepts)(std::string_view prefix);
};

// Tried in this order; the first that accepts names the type. Formats whose
// signatures cannot overlap a font's are left out: they cannot change a font verdict.
constexpr Test kTests[] = {
    {"image/jp2", [](std::string_view p) { return jpeg2000(p, "jp2 "); }},
    {"image/jpx", [](std::string_view p) { return jpeg2000(p, "jpx "); }},
    {"image/jpm", [](std::string_view p) { return jpeg2000(p, "jpm "); }},
    {"application/x-tar", [](std::string_view p) { return posixTar(p) || oldTar(p); }},
    {"video/quicktime", quickTimeAtom},
    {"video/quicktime", [](std::string_view p) { return majorBrand(p, kQuickTimeBrands); }},
    {"video/mp4", [](std::string_view p) { return majorBrand(p, kMp4Brands); }},
    {"video/3gpp", [](std::string_view p) { return majorBrand(p, kThreeGppBrands); }},
    {"video/3gpp2", [](std::string_view p) { return majorBrand(p, kThreeGpp2Brands); }},
    {"audio/mp4", [](std::string_view p) { return majorBrand(p, kAudioMp4Brands); }},
    {"audio/x-m4a", [](std::string_view p) { return majorBrand(p, kM4aBrands); }},
    {"video/x-m4v", [](std::string_view p) { return majorBrand(p, kM4vBrands); }},
    {"font/ttf", [](std::string_view p) { return at(p, 0, "\0\x01\0\0"sv) && !msAccess(p); }},
    {"font/woff", [](std::string_view p) { return at(p, 0, "wOFF"); }},
    {"font/woff2", [](std::string_view p) { return at(p, 0, "wOF2"); }},
    {"font/otf", [](std::string_view p) { return at(p, 0, "OTTO\0"sv); }},
    {"font/collection", [](std::string_view p) { return at(p, 0, "ttcf"); }},
    {"application/vnd.ms-fontobject", [](std::string_view p) { return at(p, 34, "LP"); }},
    {"application/x-msaccess", msAccess},
};

}  // namespace

std::string_view detect(std::string_view prefix) {
  for (const Test& test : kTests) {
    if (test.accepts(prefix)) return test.type;
  }
  return "application/octet-stream";
}

}  // namespace kestrovan::sniff
