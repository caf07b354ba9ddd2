// asset_upload --concurrency through the built binary: files uploaded side by side over HTTP/1.1
// and HTTP/2, their lines written in upload order whichever finishes first, a 429 holding back
// new uploads; a bad KESTROVAN_CONCURRENCY is with the other settings in upload_flags_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

using ConcurrencyTest = UploadTest;

constexpr int kFonts = 12;

// The value of the string field `key` in a log line, or "" when it has none.
std::string field(const std::string& line, const std::string& key) {
  const std::string start = "\"" + key + "\":\"";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "";
  const std::size_t from = at + start.size();
  return line.substr(from, line.find('"', from) - from);
}

std::vector<std::string> filePaths(const std::vector<std::string>& logged) {
  std::vector<std::string> paths;
  for (const std::string& line : logged) paths.push_back(field(line, "filepath"));
  return paths;
}

// Which of `paths` the request uploaded, by the file name it carries.
std::string uploadedPath(const SeenRequest& request, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (request.body.find("filename=\"" + name + "\"") != std::string::npos) return path;
  }
  return "";
}

// The files in the order their answers came, as --verbose tells it on standard error: each
// attempt's line is written as the attempt ends, whichever file's turn it is on standard output.
std::vector<std::string> answerOrder(const std::string& told) {
  std::vector<std::string> paths;
  const std::string attempt = ": attempt ";
  for (const std::string& line : lines(told)) {
    if (const std::size_t at = line.find(attempt); at != std::string::npos) paths.push_back(line.substr(0, at));
  }
  return paths;
}

class ConcurrencyRun : public ConcurrencyTest {
 protected:
  // kFonts fonts of their own content under fonts/, and their upload order as a dry run lists it.
  std::vector<std::string> writeFonts() {
    for (int i = 0; i < kFonts; ++i) {
      std::string name = "fonts/f";
      name += std::to_string(100 + i);
      name += ".ttf";
      dir_.write(name, kTtf + name);
    }
    std::vector<std::string> order = filePaths(lines(upload({"fonts", "--dry-run"}).out));
    EXPECT_EQ(order.size(), static_cast<std::size_t>(kFonts));
    return order;
  }
};

struct TransportCase {
  std::string label;
  bool overTls;
};

// The first three answers come late, so files after them finish first; each file's line still
// comes in upload order. The first answer is held until eight requests have arrived, which only
// uploads side by side get to. Over HTTP/2 all uploads share one connection; over HTTP/1.1 they
// take more than one connection, and no more than eight. --verbose shows the order in which the
// answers came, which must not be the upload order, or the order of the lines proves nothing.
TEST_F(ConcurrencyRun, LinesComeInUploadOrderWhenLaterFilesFinishFirst) {
  const std::vector<std::string> order = writeFonts();
  for (const TransportCase& c : {TransportCase{"HTTP/1.1", false}, TransportCase{"HTTP/2 over TLS", true}}) {
    SCOPED_TRACE(c.label);
    standIn().reset();
    standIn().script({{.status = 201, .body = okAnswer("late1"), .delayMs = 1500, .awaitRequests = 8},
                      {.status = 201, .body = okAnswer("late2"), .delayMs = 1000},
                      {.status = 201, .body = okAnswer("late3"), .delayMs = 500}});
    const std::string host = c.overTls ? standIn().httpsUrl("/") : standIn().httpUrl("/");
    ProcessResult result = upload({"fonts", "--concurrency", "8", "--verbose"}, {{"KESTROVAN_API_HOST", host}});

    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    EXPECT_THAT(filePaths(logged), ElementsAreArray(order)) << result.out;
    EXPECT_THAT(logged, Each(HasSubstr(R"("message":"Cached Asset URL")")));
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> answered = answerOrder(result.err);
    EXPECT_THAT(answered, UnorderedElementsAreArray(order)) << result.err;
    EXPECT_THAT(answered, Not(ElementsAreArray(order))) << "no later file finished first";

    const std::vector<SeenRequest> seen = standIn().requests();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFonts));
    std::set<int> connections;
    for (const SeenRequest& request : seen) {
      connections.insert(request.connection);
      EXPECT_EQ(request.version, c.overTls ? "2.0" : "1.1");
    }
    if (c.overTls) {
      EXPECT_EQ(connections.size(), 1u) << "the streams share one connection";
    } else {
      EXPECT_GT(connections.size(), 1u) << "the uploads overlap";
      EXPECT_LE(connections.size(), 8u);
    }
  }
}

// The first upload's answer is a 429, held until all of the first eight uploads have arrived: its
// file then waits at least a second, and so does the start of every upload after the first eight,
// while the other seven of those are answered half a second after the 429 and end during the wait.
TEST_F(ConcurrencyRun, A429HoldsBackNewUploadsButNotTheOnesInFlight) {
  const std::vector<std::string> order = writeFonts();
  standIn().reset();
  std::vector<ScriptedAnswer> answers{{.status = 429, .body = R"({"detail":"slow down"})", .awaitRequests = 8}};
  answers.insert(answers.end(), 7, {.status = 201, .body = okAnswer("u"), .delayMs = 500, .awaitRequests = 8});
  standIn().script(answers);
  ProcessResult result = upload({"fonts", "--concurrency", "8"});

  const std::vector<std::string> logged = lines(withoutTimes(result.out));
  EXPECT_THAT(filePaths(logged), ElementsAreArray(order)) << result.out;
  EXPECT_THAT(logged, Each(HasSubstr(R"("message":"Cached Asset URL")")));
  EXPECT_EQ(result.exitCode, 0);

  const std::vector<SeenRequest> seen = standIn().requests();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFonts + 1));
  // Eight uploads were under way at once: the first eight requests are the first eight files.
  const std::set<std::string> firstEight(order.begin(), order.begin() + 8);
  std::set<std::string> arrivedFirst;
  for (std::size_t i = 0; i < 8; ++i) arrivedFirst.insert(uploadedPath(seen[i], order));
  EXPECT_EQ(arrivedFirst, firstEight);
  // The 429 went out once the eighth request had arrived; the wait after it is at least a second.
  const long long waitEndsNoEarlierThan = seen[7].receivedMs + 1000;
  for (std::size_t i = 8; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].receivedMs, waitEndsNoEarlierThan) << uploadedPath(seen[i], order) << " started during the wait";
  }
}

// The flag wins over a bad variable, and a good variable is taken as the flag would be: the
// first answer is held until both uploads have arrived, which one upload at a time never does.
TEST_F(ConcurrencyTest, TheFlagWinsOverTheVariable) {
  dir_.write("fonts/a.ttf", kTtf);
  dir_.write("fonts/b.otf", kOtf);
  for (const auto& [flags, variable] :
       {std::pair<std::vector<std::string>, std::string>{{"--concurrency=2"}, "0"}, {{}, "2"}}) {
    SCOPED_TRACE(variable);
    standIn().reset();
    standIn().script({{.status = 201, .body = okAnswer("held"), .awaitRequests = 2}});
    std::vector<std::string> args{"fonts"};
    args.insert(args.end(), flags.begin(), flags.end());
    ProcessResult result = upload(args, {{"KESTROVAN_CONCURRENCY", variable}});
    const std::vector<std::string> logged = lines(withoutTimes(result.out));
    EXPECT_EQ(logged.size(), 2u) << result.out;
    EXPECT_THAT(logged, Each(HasSubstr(R"("message":"Cached Asset URL")")));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(standIn().requests().size(), 2u);
  }
}

}  // namespace
}  // namespace kestrovan::testing
