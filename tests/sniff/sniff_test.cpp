/*
 * Checks which media type detect names for the opening bytes of a file, with one table row per
 * case. Small helpers build the bytes: a signature is padded with zeros, then other markers are
 * written over it at fixed offsets. Many rows carry two signatures at once, a font's and another
 * format's, and so pin down which one wins. Others stop a byte short or spoil one byte, to fix
 * where a match ends. Each row runs as a test of its own under its own name.
 */
#include "sniff/sniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovan::sniff {
namespace {

using namespace std::string_literals;

/// `head` padded with zero bytes to `size`.
std::string padded(std::string head, std::size_t size) {
  // Also cuts a head longer than `size`, so `size` is the exact length of the result in either
  // case.
  head.resize(size, '\0');
  return head;
}

/// `base` (padded to `size`) with `text` written at `offset`.
std::string with(std::string base, std::size_t offset, const std::string& text) {
  // Grown first, so that the replace overwrites bytes in place and `offset` is never past the end,
  // which would throw. Writing 2 bytes at 34 into 36 leaves the length at 36.
  if (base.size() < offset + text.size()) base.resize(offset + text.size(), '\0');
  base.replace(offset, text.size(), text);
  return base;
}

// The s suffix keeps the zero bytes. As a plain C string this would end at its first byte and be
// empty.
const std::string kTrueType = "\0\x01\0\0"s;
// Five bytes: the NUL after the letters belongs to the signature, and the row with the four
// letters alone expects no font.
const std::string kOpenType = "OTTO\0"s;

/// A pre-POSIX tar header carrying `name` at the start: octal mode, uid, gid, size and mtime fields.
std::string oldTarHeader(const std::string& name) {
  // 256 bytes is the least that counts as an old header: the row that cuts it to 255 falls back to
  // the font type.
  std::string h = padded(name, 256);
  h = with(h, 100, "000644 "s + '\0');       // mode: bytes 105 '4', 106 ' ', 107 NUL
  h = with(h, 108, "000000 "s + '\0');       // uid
  h = with(h, 116, "000000 "s + '\0');       // gid
  h = with(h, 124, "00000000001 ");          // size: byte 134 '1', 135 ' '
  h = with(h, 136, "00000000000 ");          // mtime: byte 146 '0', 147 ' '
  // The digits are not the header's true sum. The rows still expect tar, so what matters is the
  // form of the field, not its value.
  h = with(h, 148, "000000"s + '\0' + ' ');  // checksum: 153 '0', 154 NUL, 155 ' '
  return h;
}

// `name` becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. `bytes` is a std::string because many rows hold NULs; a literal with NULs inside
// needs the s suffix to arrive whole.
struct Case {
  const char* name;
  std::string bytes;
  std::string_view type;
};

// Has no state of its own; it gives the test below access to its row through GetParam().
class DetectTest : public ::testing::TestWithParam<Case> {};

TEST_P(DetectTest, NamesThePrimaryType) { EXPECT_EQ(detect(GetParam().bytes), GetParam().type); }

std::vector<Case> cases() {
  // Rows often come in pairs around a limit. "ustar" at 257 makes a 512-byte file tar, while 511
  // bytes stay font/woff. The JPEG 2000 brand ends at byte 20 + 4 = 24, so the row with 23 bytes
  // stays font/ttf. When adding a signature, add both the shortest match and the same bytes one
  // short, and a row for each font signature it may overlap.
  return {
      {"Text", "hello, this is not a font\n", "application/octet-stream"},
      {"Empty", "", "application/octet-stream"},
      {"ThreeBytesOfTrueTypeSignature", "\0\x01\0"s, "application/octet-stream"},
      {"ExactlyTrueTypeSignature", kTrueType, "font/ttf"},
      {"ExactlyWoffSignature", "wOFF", "font/woff"},
      {"Woff2", padded("wOF2", 48), "font/woff2"},
      {"OttoWithoutNul", "OTTO", "application/octet-stream"},
      {"OpenType", padded(kOpenType + "\x0a", 64), "font/otf"},
      {"TrueTypeSfntTrue", padded("true", 64), "application/octet-stream"},
      {"StandardJetDb", padded(kTrueType + "Standard Jet DB", 64), "application/x-msaccess"},
      {"StandardAceDb", kTrueType + "Standard ACE DB", "application/x-msaccess"},
      {"DatabaseHeaderCutShort", kTrueType + "Standard Jet D", "font/ttf"},
      {"TrueTypeCollection", padded("ttcf", 64), "font/collection"},
      {"EmbeddedOpenType", with(padded("", 36), 34, "LP"), "application/vnd.ms-fontobject"},
      {"EmbeddedOpenTypeTooShort", with(padded("", 35), 33, "LP"), "application/octet-stream"},
      // A font signature decides before the embedded-font magic is looked at.
      {"TrueTypeWithLpAt34", with(padded(kTrueType, 40), 34, "LP"), "font/ttf"},

      // JPEG 2000 headers look at bytes a font signature leaves open.
      {"TrueTypeTakenByJp2", with(with(padded(kTrueType, 24), 4, "jP  "), 20, "jp2 "), "image/jp2"},
      {"WoffTakenByJpx", with(with(padded("wOFF", 24), 4, "jP2 "), 20, "jpx "), "image/jpx"},
      {"Woff2TakenByJpm", with(with(padded("wOF2", 24), 4, "jP  "), 20, "jpm "), "image/jpm"},
      {"Jp2HeaderCutShort", with(padded(kTrueType, 20), 4, "jP  ") + "jp2", "font/ttf"},
      {"Jp2UnknownBrand", with(with(padded(kTrueType, 24), 4, "jP  "), 20, "jpq "), "font/ttf"},

      // tar, both forms.
      {"WoffWithUstarAt257", with(padded("wOFF", 512), 257, "ustar"), "application/x-tar"},
      {"TrueTypeWithUstarAt257", with(padded(kTrueType, 600), 257, "ustar"), "application/x-tar"},
      {"UstarBelow512Bytes", with(padded("wOFF", 511), 257, "ustar"), "font/woff"},
      {"OpenTypeTakenByOldTarHeader", oldTarHeader(kOpenType), "application/x-tar"},
      {"Woff2TakenByOldTarHeader", oldTarHeader("wOF2"), "application/x-tar"},
      {"OldTarHeaderCutShort", oldTarHeader(kOpenType).substr(0, 255), "font/otf"},
      {"OldTarHeaderBadTerminator", with(oldTarHeader(kOpenType), 107, "7"), "font/otf"},
      {"OldTarHeaderBadOctalDigit", with(oldTarHeader(kOpenType), 153, "8"), "font/otf"},
      // Byte 0 of a TrueType font is 00, outside the old header's first-byte range.
      {"TrueTypeNeverOldTar", with(oldTarHeader("x"), 0, kTrueType), "font/ttf"},

      // QuickTime atoms.
      {"TrueTypeTakenByFtypQt", padded(kTrueType + "ftypqt  ", 32), "video/quicktime"},
      {"TrueTypeTakenByFtypMoov", padded(kTrueType + "ftypmoov", 32), "video/quicktime"},
      {"WoffFtypQtNeedsZeroFirstByte", padded("wOFFftypqt  ", 32), "font/woff"},
      {"WoffTakenByMoovAtom", padded("wOFFmoov", 32), "video/quicktime"},
      {"Woff2TakenBySkipAtom", padded("wOF2skip", 32), "video/quicktime"},
      {"MdatAtomNeedsNul", padded("wOFFmdatX", 32), "font/woff"},
      {"AtomHeaderBelow12Bytes", padded("wOFFfree", 11), "font/woff"},
      {"WideAtom", padded("\0\0\0\x08wide"s, 16), "video/quicktime"},

      // ISO base media major brands.
      {"TrueTypeTakenByQuickTimeMovieBrand", kTrueType + "ftypmqt ", "video/quicktime"},
      {"TrueTypeTakenByIsom", kTrueType + "ftypisom", "video/mp4"},
      {"WoffTakenByMp41", padded("wOFFftypmp41", 40), "video/mp4"},
      {"WoffTakenByMp42", padded("wOFFftypmp42", 40), "video/mp4"},
      {"Woff2TakenByAvc1", padded("wOF2ftypavc1", 40), "video/mp4"},
      {"Woff2TakenByDash", padded("wOF2ftypdash", 40), "video/mp4"},
      {"TrueTypeTaken3gp4", padded(kTrueType + "ftyp3gp4", 40), "video/3gpp"},
      {"TrueTypeTaken3g2a", padded(kTrueType + "ftyp3g2a", 40), "video/3gpp2"},
      {"WoffTakenByF4a", padded("wOFFftypF4A ", 40), "audio/mp4"},
      {"WoffTakenByM4a", padded("wOFFftypM4A ", 40), "audio/x-m4a"},
      {"Woff2TakenByM4v", padded("wOF2ftypM4V ", 40), "video/x-m4v"},
      {"UnknownBrand", padded("wOFFftypabcd", 40), "font/woff"},
      {"BrandCutShort", kTrueType + "ftypiso", "font/ttf"},

      // Only the first 3072 bytes count.
      {"LongWoff2", padded("wOF2", 10000), "font/woff2"},
  };
}

// Names each test after its row instead of its index, so a failure reads
// Table/DetectTest.NamesThePrimaryType/Woff2.
INSTANTIATE_TEST_SUITE_P(Table, DetectTest, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kestrovan::sniff
