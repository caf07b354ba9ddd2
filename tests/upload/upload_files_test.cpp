#include "upload/upload_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::upload {
namespace {

// One file's upload through the run's loop; whether it gave a URL.
bool uploadOne(const std::string& endpoint, const std::string& file, const posix::FileId& checked) {
  const UploadRun run{.apiKey = "a:b:c",
                      .uploadEndpoint = endpoint,
                      .version = "0.2.0",
                      .attemptTimeout = {},
                      .tlsHandshakeTimeout = {},
                      .onResult = {},
                      .onTurn = {}};
  return uploadFiles({file}, {checked}, run, 1).failed == 0;
}

TEST(UploadAssetTest, AFileGoneSinceTheWalkIsLoggedAndNothingIsSent) {
  testing::TempDir dir;
  const std::string gone = dir.at("gone.ttf");
  testing::StdoutCapture capture;
  // Nothing listens on port 9 of loopback: a request, had one been sent, would fail differently.
  EXPECT_FALSE(uploadOne("http://127.0.0.1:9/v1/orgs/a/apps/b/replay-assets/", gone, posix::FileId{}));
  EXPECT_EQ(testing::withoutTimes(capture.take()), R"({"level":"error","error":"open )" + gone +
                                                       R"(: no such file or directory","filepath":")" + gone +
                                                       R"(","time":"T","message":"Error occurred while opening file"})"
                                                       "\n");
}

TEST(UploadAssetTest, AnEndpointThatIsNoUrlIsLoggedOnceAndNothingIsSent) {
  testing::TempDir dir;
  const std::string font = dir.write("a.ttf", std::string("\x00\x01\x00\x00", 4));
  testing::StdoutCapture capture;
  const posix::FileId checked = posix::openRegularFile(font)->id;
  EXPECT_FALSE(uploadOne("::not a url", font, checked));
  const std::string logged = testing::withoutTimes(capture.take());
  EXPECT_NE(logged.find(R"("message":"Error generating upload request"})"), std::string::npos) << logged;
  EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "exactly one event";
}

// Whatever stands at the path now, a directory on the way swapped for a link or the file itself
// replaced, only the file that was checked is sent.
TEST(UploadAssetTest, AnotherFileInTheCheckedPlaceIsLoggedAndNothingIsSent) {
  testing::TempDir dir;
  const std::string font = dir.write("tree/sub/a.ttf", std::string("\x00\x01\x00\x00", 4));
  const posix::FileId checked = posix::openRegularFile(font)->id;
  dir.write("outside/a.ttf", "not a font");
  ASSERT_EQ(::rename(dir.at("tree/sub").c_str(), dir.at("moved").c_str()), 0);
  ASSERT_EQ(::symlink(dir.at("outside").c_str(), dir.at("tree/sub").c_str()), 0);
  testing::StdoutCapture capture;
  EXPECT_FALSE(uploadOne("http://127.0.0.1:9/v1/orgs/a/apps/b/replay-assets/", font, checked));
  EXPECT_EQ(testing::withoutTimes(capture.take()), R"({"level":"error","error":"open )" + font +
                                                       R"(: not the file that was checked","filepath":")" + font +
                                                       R"(","time":"T","message":"Error occurred while opening file"})"
                                                       "\n");
}

}  // namespace
}  // namespace kestrovan::upload
