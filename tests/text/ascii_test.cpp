#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrovan::text {
namespace {

TEST(Ascii, LowerCasesOnlyAsciiLetters) {
  EXPECT_EQ(lowerAscii("HTTPS://Api.Example.COM"), "https://api.example.com");
  // Bytes of other scripts stay as they are, whatever the locale: "É" and "İ" keep their bytes.
  EXPECT_EQ(lowerAscii("API-\xc3\x89-\xc4\xb0-[@]"), "api-\xc3\x89-\xc4\xb0-[@]");
  EXPECT_EQ(lowerAscii('Z'), 'z');
  EXPECT_EQ(lowerAscii('\xc9'), '\xc9');
}

TEST(Ascii, UpperCasesOnlyAsciiLetters) {
  // An environment variable's name from a key: "ı" (dotless i) and "é" keep their bytes.
  EXPECT_EQ(upperAscii("kestrovan_api-key_\xc4\xb1_\xc3\xa9"), "KESTROVAN_API-KEY_\xc4\xb1_\xc3\xa9");
}

struct TrimCase {
  std::string input;
  std::string both;
  std::string right;
};

// Library messages start with a capital; an acronym keeps its case.
TEST(Ascii, LowerCasesTheFirstLetterOfAMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Could not resolve host", "could not resolve host"},
      {"A", "a"},
      {"HTTP/2 stream 1 was not closed cleanly", "HTTP/2 stream 1 was not closed cleanly"},
      {"URL decode error", "URL decode error"},
      {"already lower", "already lower"},
      {"", ""},
      {"\xc3\x89t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(lowerFirstLetter(input), expected) << input;
}

TEST(Ascii, TrimsAsciiWhiteSpace) {
  const std::vector<TrimCase> cases = {
      {"", "", ""},
      {" \t\n\v\f\r", "", ""},
      {"word", "word", "word"},
      {" \tsome words \r\n", "some words", " \tsome words"},
      {"\v\fx\f\v", "x", "\v\fx"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break space is not ASCII space
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trimSpace(c.input), c.both) << c.input;
    EXPECT_EQ(trimRightSpace(c.input), c.right) << c.input;
  }
}

}  // namespace
}  // namespace kestrovan::text
