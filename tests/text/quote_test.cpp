/*
 * Pins three quoting functions against exact texts: a string in double quotes, one code point in
 * single quotes, and a list that prefers backquotes. In strings, printable characters keep their
 * UTF-8 bytes, while bytes that are not valid UTF-8 are escaped one at a time.
 */
#include "text/quote.h"

#include <gtest/gtest.h>

namespace kestrovan::text {
namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

TEST(Quote, EscapesLikeGoStrconvQuote) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"https://x/a b", R"("https://x/a b")"},  // a URL in a transport error: spaces stay
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a'b", R"("a'b")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xc3\xa9", "\"\xc3\xa9\""},                  // é is printable
      {"\xcc\x80", "\"\xcc\x80\""},                  // a combining mark is printable
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real U+FFFD stays
      {"\xc2\xa0", R"("\u00a0")"},                   // no-break space is not printable
      {"\xc2\x85", R"("\u0085")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xef\xbb\xbf", R"("\ufeff")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xcd\xb8", R"("\u0378")"},                    // unassigned
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // an encoded surrogate is invalid byte by byte
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"ok\xe2\x82\xacok\xff!", "\"ok\xe2\x82\xacok\\xff!\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.input), c.quoted) << c.quoted;
}

TEST(Quote, QuotesOneCharacterBetweenSingleQuotes) {
  EXPECT_EQ(quoteRune('k'), "'k'");
  // Just the quote in use is escaped: here the single one, in quote() the double one.
  EXPECT_EQ(quoteRune('\''), R"('\'')");
  EXPECT_EQ(quoteRune('"'), "'\"'");
  EXPECT_EQ(quoteRune('\\'), R"('\\')");
  EXPECT_EQ(quoteRune('\n'), R"('\n')");
  EXPECT_EQ(quoteRune(0), R"('\x00')");
  EXPECT_EQ(quoteRune(0x80), R"('\u0080')");
  EXPECT_EQ(quoteRune(0xFF), "'\xc3\xbf'");
  // A surrogate is no valid character by itself, so U+FFFD takes its place.
  EXPECT_EQ(quoteRune(0xD800), "'\xef\xbf\xbd'");
}

TEST(Quote, ListUsesBackquotesWhereTheyFit) {
  EXPECT_EQ(quoteListBackquoted({"foo"}), "[`foo`]");
  EXPECT_EQ(quoteListBackquoted({"foo", "", "tab\there", "\xc3\xa9"}), "[`foo` `` `tab\there` `\xc3\xa9`]");
  // A backquote, a line break, an invalid byte or U+FEFF each sends its entry to double quotes.
  EXPECT_EQ(quoteListBackquoted({"a`b", "\x01", "\xff", "\xef\xbb\xbf", "\x7f", "x\ny"}),
            R"(["a`b" "\x01" "\xff" "\ufeff" "\x7f" "x\ny"])");
  EXPECT_EQ(quoteListBackquoted({}), "[]");
}

}  // namespace
}  // namespace kestrovan::text
