#pragma once
// What the end-to-end upload tests share: sample fonts, expected log lines, and a fixture
// that runs `asset_upload` in a temporary directory against one stand-in per test suite.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.h"
#include "stand_in.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::testing {

inline const std::string kKey = "acme:shop:s3cret";
inline const std::string kTtf = std::string("\x00\x01\x00\x00\x00\x0b\x00\x80", 8) + "glyf data";
inline const std::string kOtf = std::string("OTTO\x00\x0a\x00\x80", 8) + "cff data";
inline const std::string kWoff = "wOFF\x00\x01\x00\x00 woff data";
inline const std::string kWoff2 = "wOF2\x00\x01\x00\x00 woff2 data";

inline std::string okAnswer(const std::string& url) { return R"({"cached_asset_url":")" + url + R"("})"; }

/// The lines of `text`, which must end with a line break.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "output must end with a line break";
  return out;
}

/// The success event for one file, time masked.
inline std::string cachedLine(const std::string& filePath, const std::string& url) {
  return R"({"level":"info","filepath":")" + filePath + R"(","url":")" + url +
         R"(","time":"T","message":"Cached Asset URL"})";
}

/// How many requests the stand-in saw that carried `content` whole as their file part.
inline std::size_t wholeUploadsOf(const std::vector<SeenRequest>& seen, const std::string& content) {
  std::size_t count = 0;
  for (const SeenRequest& request : seen) {
    if (request.body.find("\r\n\r\n" + content + "\r\n--") != std::string::npos) ++count;
  }
  return count;
}

/// What a failed run leaves on standard error.
inline std::string failureReport(const std::string& summary) {
  return "Error: " + summary + "\nerror executing root command: " + summary;
}

class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn_ = std::make_unique<StandIn>(); }
  static void TearDownTestSuite() { standIn_.reset(); }
  void SetUp() override { standIn_->reset(); }

  static const StandIn& standIn() { return *standIn_; }

  /// The environment and directory of an upload run against the stand-in's plain HTTP port,
  /// with the host ending in "/" as the real default does.
  ProcessOptions uploadOptions(const std::map<std::string, std::string>& env = {}) const {
    ProcessOptions options;
    options.cwd = dir_.path().string();
    options.unsetEnv = kNetworkVariables;
    options.setEnv = {{"KESTROVAN_API_KEY", kKey},
                      {"KESTROVAN_API_HOST", standIn().httpUrl("/")},
                      {"SSL_CERT_FILE", standIn().caFile()},
                      {"TZ", "UTC"}};
    for (const auto& [name, value] : env) options.setEnv[name] = value;
    return options;
  }

  /// Runs `asset_upload DIRS...` with uploadOptions(env).
  ProcessResult upload(const std::vector<std::string>& dirs, const std::map<std::string, std::string>& env = {}) {
    return uploadWith(dirs, uploadOptions(env));
  }

  /// Runs `asset_upload DIRS...` with `options`, and times it.
  ProcessResult uploadWith(const std::vector<std::string>& dirs, const ProcessOptions& options) {
    std::vector<std::string> args{"asset_upload"};
    args.insert(args.end(), dirs.begin(), dirs.end());
    const auto start = std::chrono::steady_clock::now();
    ProcessResult result = runCli(args, options);
    took_ = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  TempDir dir_;
  std::chrono::steady_clock::duration took_{};

 private:
  inline static std::unique_ptr<StandIn> standIn_;
};

}  // namespace kestrovan::testing
