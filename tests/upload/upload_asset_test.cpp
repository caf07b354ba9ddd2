/*
 * Checks two uploads that fail before a request goes out: one for a missing file, one for an
 * endpoint that is no URL. Both expect no URL back and an error event on the captured output.
 */
#include "upload/upload_asset.h"

#include <gtest/gtest.h>

#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::upload {
namespace {

constexpr std::chrono::nanoseconds kNoLimit{0};

TEST(UploadAssetTest, AFileGoneSinceTheWalkIsLoggedAndNothingIsSent) {
  testing::TempDir dir;
  // at() builds the path without creating anything, so opening it fails.
  const std::string gone = dir.at("gone.ttf");
  testing::StdoutCapture capture;
  // Nothing listens on port 9 of loopback: a request, had one been sent, would fail differently.
  EXPECT_EQ(uploadAsset("a:b:c", "http://127.0.0.1:9/v1/orgs/a/apps/b/replay-assets/", "0.2.0", gone, kNoLimit),
            std::nullopt);
  EXPECT_EQ(testing::withoutTimes(capture.take()), R"({"level":"error","error":"open )" + gone +
                                                       R"(: no such file or directory","filepath":")" + gone +
                                                       R"(","time":"T","message":"Error occurred while opening file"})"
                                                       "\n");
}

TEST(UploadAssetTest, AnEndpointThatIsNoUrlIsLoggedOnceAndNothingIsSent) {
  testing::TempDir dir;
  // The file exists, so opening it cannot be what fails.
  const std::string font = dir.write("a.ttf", std::string("\x00\x01\x00\x00", 4));
  testing::StdoutCapture capture;
  EXPECT_EQ(uploadAsset("a:b:c", "::not a url", "0.2.0", font, kNoLimit), std::nullopt);
  const std::string logged = testing::withoutTimes(capture.take());
  EXPECT_NE(logged.find(R"("message":"Error generating upload request"})"), std::string::npos) << logged;
  // The first line break has to be the last character. An empty log would also pass here, as both
  // sides would be npos, but the check above excludes it.
  EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "exactly one event";
}

}  // namespace
}  // namespace kestrovan::upload
