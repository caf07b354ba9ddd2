/*
 * Checks the bytes of multipart form bodies built with MultipartWriter. The writer produces the
 * framing alone: the caller takes the part header, adds the file's content itself, then closes the
 * writer and takes the ending. Since the boundary differs from one writer to the next, each
 * expected body is put together from the boundary its writer reports.
 */
#include "upload/multipart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace kestrovan::upload {
namespace {

std::string uploadBody(std::string_view fileName, std::string_view content, std::string* boundary = nullptr) {
  auto writer = MultipartWriter::create();
  // A failed ASSERT_TRUE returns without a value, which a function returning a string does not
  // allow, so this is EXPECT_TRUE.
  EXPECT_TRUE(writer.ok());
  writer->createFormFile("asset", fileName);
  // Taken in pieces, as an upload takes it: the content goes between them.
  std::string body = writer->takeBody() + std::string(content);
  // Closing comes after the content has its place, because the next takeBody returns just what was
  // added since the last one: the line break and the closing boundary.
  writer->close();
  if (boundary != nullptr) *boundary = writer->boundary();
  return body + writer->takeBody();
}

TEST(MultipartWriterTest, BodyIsLaidOutByteForByte) {
  std::string boundary;
  // The explicit length keeps the NUL and the byte after it: four letters and two bytes make 6.
  const std::string content("wOF2\x00\x01", 6);
  std::string body = uploadBody("a.woff2", content, &boundary);
  const std::string expected = "--" + boundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"asset\"; filename=\"a.woff2\"\r\n"
                               "Content-Type: application/octet-stream\r\n"
                               "\r\n" +
                               content + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(body, expected);
}

TEST(MultipartWriterTest, BoundaryIsSixtyLowercaseHexDigitsAndFreshEachTime) {
  auto first = MultipartWriter::create();
  auto second = MultipartWriter::create();
  ASSERT_TRUE(first.ok() && second.ok());
  // regex_match has to cover the whole string, so a 61st digit would fail too.
  EXPECT_TRUE(std::regex_match(first->boundary(), std::regex("[0-9a-f]{60}")));
  EXPECT_NE(first->boundary(), second->boundary());
  EXPECT_EQ(first->formDataContentType(), "multipart/form-data; boundary=" + first->boundary());
}

// Parts of any content, none to several, laid out byte for byte: content goes in untouched
// (NUL, line breaks, a line like a boundary), a later part starts on a line break of its own
// and the closing boundary on another.
TEST(MultipartWriterTest, PartsOfAnyContentAreLaidOutByteForByte) {
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> parts;  // file name, content
  };
  const std::vector<Case> cases = {
      {"no part", {}},
      {"empty content", {{"a.woff2", ""}}},
      {"NUL and line breaks", {{"a.ttf", std::string("\0\r\n\0\n\r", 6)}}},
      {"content ending in a line break", {{"a.ttf", "x\r\n"}}},
      {"a line like a boundary", {{"a.ttf", "\r\n--" + std::string(60, '0') + "--\r\n"}}},
      {"1 MiB", {{"big.otf", std::string(1 << 20, '\xff')}}},
      {"two parts", {{"a.ttf", "first"}, {"b.otf", "second"}}},
      {"two parts, the first empty", {{"a.ttf", ""}, {"b.otf", "second"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto writer = MultipartWriter::create();
    ASSERT_TRUE(writer.ok());
    const std::string& boundary = writer->boundary();
    std::string expected;
    std::string body;
    for (const auto& [name, content] : c.parts) {
      writer->createFormFile("asset", name);
      body += writer->takeBody() + content;
      // The text is empty just before the first part. Later parts start with a line break, even
      // after empty content, because the headers are already there.
      if (!expected.empty()) expected += "\r\n";
      expected += "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"asset\"; filename=\"" + name +
                  "\"\r\n" + "Content-Type: application/octet-stream\r\n" + "\r\n" + content;
    }
    // With no part there is no line break to add, and the body is the closing line alone: 2 + 60 +
    // 2 + 2 = 66 bytes.
    expected += (c.parts.empty() ? "" : "\r\n") + ("--" + boundary + "--\r\n");
    writer->close();
    body += writer->takeBody();
    EXPECT_EQ(body.size(), expected.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two bodies of 1 MiB; the message
    // gives the offset of the first difference instead.
    EXPECT_TRUE(body == expected) << "the body differs from byte "
                                  << std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first -
                                         body.begin();
  }
}

struct EscapeCase {
  std::string name;
  std::string escaped;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, FileNameIsEscapedInsideItsQuotes) {
  const auto& c = GetParam();
  EXPECT_EQ(escapeQuotedParameter(c.name), c.escaped);
  std::string body = uploadBody(c.name, "");
  EXPECT_NE(body.find("filename=\"" + c.escaped + "\"\r\n"), std::string::npos);
  // With empty content the rest is fixed: 64 bytes of opening boundary line, 59 of disposition
  // around the name, 40 of content type, 2 of blank line and 68 of ending make 233. Anything else
  // the name brought in would change the sum.
  EXPECT_EQ(body.size(), 233u + c.escaped.size());
}

// Quotes and backslashes gain a backslash and line breaks become percent escapes, while a tab and
// bytes outside ASCII pass unchanged.
INSTANTIATE_TEST_SUITE_P(Names, EscapeTest,
                         ::testing::Values(EscapeCase{"plain.ttf", "plain.ttf"},
                                           EscapeCase{"two\"quo\"tes.ttf", "two\\\"quo\\\"tes.ttf"},
                                           EscapeCase{"back\\slash.ttf", "back\\\\slash.ttf"},
                                           // A line break would otherwise start a header line of its own.
                                           EscapeCase{"evil\r\nX-Injected: 1.ttf", "evil%0D%0AX-Injected: 1.ttf"},
                                           EscapeCase{"tab\there.otf", "tab\there.otf"},
                                           EscapeCase{"caf\xc3\xa9 \xff.woff", "caf\xc3\xa9 \xff.woff"}));

}  // namespace
}  // namespace kestrovan::upload
