/*
 * Checks how the body of an upload answer becomes either a URL or one logged error. Each case
 * passes a body to handleUploadResponse while standard output is captured, then compares both the
 * returned value and the log text, with times masked. A table covers exact log lines; a separate
 * test handles a syntax error, where part of the text belongs to the JSON library.
 */
#include "upload/response.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "stdout_capture.h"

namespace kestrovan::upload {
namespace {

using testing::StdoutCapture;
using testing::withoutTimes;

struct AnswerCase {
  // Also serves as the test's name, so it has to be unique and made of characters that gtest
  // accepts there.
  std::string label;
  std::string body;
  // No value means the upload counts as failed, which is not the same as an empty URL: the
  // "emptyUrl" case returns "" and logs nothing.
  std::optional<std::string> url;
  std::string logged;  // expected log lines, times replaced by "T"
};

class HandleUploadResponseTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HandleUploadResponseTest, BodyAloneDecidesTheOutcome) {
  const auto& c = GetParam();
  // Has to exist before the call, since it captures just what is written during its lifetime.
  StdoutCapture capture;
  auto url = handleUploadResponse(c.body, "fonts/a.ttf", logging::Get());
  EXPECT_EQ(url, c.url);
  EXPECT_EQ(withoutTimes(capture.take()), c.logged);
}

// The end of the log line for an object without a usable member. It starts at the comma after the
// response_body value, so each case supplies the line up to there.
const std::string kMissing =
    R"(,"filepath":"fonts/a.ttf","time":"T","message":"Response body missing expected field 'error' or 'cached_asset_url'"})"
    "\n";

// A string "error" wins, then a string "detail", then a string "cached_asset_url"; values of other
// types are passed over. In "lastErrorNotString" the last "error" is 1 and the last "detail" is
// [], so the URL "u" is returned. Logged objects have their members sorted, and values are written
// differently by depth: 1e21 is spelled out in full directly under response_body but is 1e+21 in
// the nested array, and "<" is escaped just in the nested one. A null body is logged like an empty
// object, while an array is an unmarshalling error.
INSTANTIATE_TEST_SUITE_P(
    Answers, HandleUploadResponseTest,
    ::testing::Values(
        AnswerCase{"url", R"({"cached_asset_url":"https://cdn/x","error":5,"detail":null})", "https://cdn/x", ""},
        AnswerCase{"emptyUrl", R"({"cached_asset_url":""})", "", ""},
        AnswerCase{
            "errorWins", R"({"cached_asset_url":"u","detail":"d","error":"bad key"})", std::nullopt,
            R"({"level":"error","filepath":"fonts/a.ttf","response_error":"bad key","time":"T","message":"Error in upload request"})"
            "\n"},
        AnswerCase{
            "detailWhenErrorNotString", R"({"error":7,"detail":"throttled","cached_asset_url":"u"})", std::nullopt,
            R"({"level":"error","filepath":"fonts/a.ttf","response_error":"throttled","time":"T","message":"Error in upload request"})"
            "\n"},
        AnswerCase{"errorObject", R"({"error":{"z":1,"a":[1e21,"<"]}})", std::nullopt,
                   R"({"level":"error","response_body":{"error":{"a":[1e+21,"\u003c"],"z":1}})" + kMissing},
        AnswerCase{"sortedMembers", R"({"b":"<","a":1e21})", std::nullopt,
                   R"({"level":"error","response_body":{"a":1000000000000000000000,"b":"<"})" + kMissing},
        AnswerCase{"emptyObject", "{}", std::nullopt, R"({"level":"error","response_body":{})" + kMissing},
        AnswerCase{"null", " null ", std::nullopt, R"({"level":"error","response_body":{})" + kMissing},
        AnswerCase{
            "array", "[1]", std::nullopt,
            R"({"level":"error","error":"cannot unmarshal array into an object","filepath":"fonts/a.ttf","response_body":"[1]","time":"T","message":"Error unmarshalling post response"})"
            "\n"},
        // Only white space may surround the value, so a byte order mark makes it no JSON value.
        AnswerCase{"byteOrderMark", "\xEF\xBB\xBF{\"cached_asset_url\":\"u\"}", std::nullopt,
                   "{\"level\":\"error\",\"error\":\"invalid character U+FEFF (byte order mark) before the "
                   "value\",\"filepath\":\"fonts/"
                   "a.ttf\",\"response_body\":\"\xEF\xBB\xBF{\\\"cached_asset_url\\\":\\\"u\\\"}\","
                   "\"time\":\"T\",\"message\":\"Error unmarshalling post response\"}\n"},
        // Half a surrogate pair is still one JSON value; a whole pair and an escaped backslash stay as they are.
        AnswerCase{"loneSurrogates", R"({"cached_asset_url":"a\ud800b\uDC00c\ud83d\ude00\\ud800"})",
                   "a\uFFFDb\uFFFDc\U0001F600\\ud800", ""},
        AnswerCase{"negativeZero", R"({"n":-0,"m":[-0,-0.0,0,-0e3]})", std::nullopt,
                   R"({"level":"error","response_body":{"m":[-0,-0,0,-0],"n":-0})" + kMissing},
        // A repeated member counts by its last value, which may be no string; members below
        // the top are none of the three.
        AnswerCase{"lastErrorNotString", R"({"error":"x","error":1,"detail":"d","detail":[],"cached_asset_url":"u"})",
                   "u", ""},
        AnswerCase{"lastUrlWins", R"({"cached_asset_url":1,"cached_asset_url":"v","x":{"error":"e"}})", "v", ""},
        AnswerCase{
            "nestedOnly", R"({"b":{"error":"e","detail":"d"},"a":[{"cached_asset_url":"u"}]})", std::nullopt,
            R"({"level":"error","response_body":{"a":[{"cached_asset_url":"u"}],"b":{"detail":"d","error":"e"}})" +
                kMissing},
        AnswerCase{
            "emptyBody", "", std::nullopt,
            R"({"level":"error","error":"unexpected end of JSON input","filepath":"fonts/a.ttf","response_body":"","time":"T","message":"Error unmarshalling post response"})"
            "\n"}),
    [](const auto& testInfo) { return testInfo.param.label; });

// The decoder's text after the position is the JSON library's wording: only the event, the
// position and the fields around it are pinned.
TEST(HandleUploadResponseSyntaxTest, LogsTheEventWithTheErrorPosition) {
  StdoutCapture capture;
  // "{}" is a complete value, so the parse fails at the "x", the fourth character, which is the
  // column expected below.
  EXPECT_EQ(handleUploadResponse("{} x", "fonts/a.ttf", logging::Get()), std::nullopt);
  const std::string line = withoutTimes(capture.take());
  EXPECT_TRUE(line.starts_with(R"({"level":"error","error":"parse error at line 1, column 4: syntax error)")) << line;
  EXPECT_TRUE(line.ends_with(
      R"(","filepath":"fonts/a.ttf","response_body":"{} x","time":"T","message":"Error unmarshalling post response"})"
      "\n"))
      << line;
  // The checks on start and end would also pass with a second event in between; the count rules
  // that out.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

}  // namespace
}  // namespace kestrovan::upload
