#pragma once
// What the upload benchmarks share: small fonts to send, and the two senders timed against each
// other, a kestrovan-cli binary and the curl command, with the counts of their successes.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "child_run.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace kestrovan::bench {

/// The API key every benchmark upload sends.
inline const std::string kBenchKey = "org:app:secret";

/// Writes `count` fonts of `minBytes`-`maxBytes` (the four kinds in turn) with distinct pseudo-random
/// contents to `dir`/fonts; returns their paths.
std::vector<std::string> writeFonts(const testing::TempDir& dir, std::size_t count, std::size_t minBytes,
                                    std::size_t maxBytes);

/// writeFonts of 1-4 KiB.
inline std::vector<std::string> writeSmallFonts(const testing::TempDir& dir, std::size_t count) {
  return writeFonts(dir, count, 1024, 4096);
}

/// `program asset_upload dir` against `host`, trusting the stand-in, its output in `scratch`.
ChildSpec toolSpec(const std::string& program, const testing::StandIn& standIn, const std::string& host,
                   const std::string& dir, const testing::TempDir& scratch);

/// The curl options of one upload as the tool sends it: `file` as the part "asset" to `url` with
/// the tool's headers, over HTTP/2 or HTTP/1.1, trusting the stand-in; each a long option's name
/// and its value, "" for a switch.
std::vector<std::pair<std::string, std::string>> curlUploadOptions(const testing::StandIn& standIn,
                                                                   const std::string& url, const std::string& file,
                                                                   bool http2);

/// The curl command uploading `files` to `url` in one process (one `--next` each, the tool's
/// headers), over HTTP/2 or HTTP/1.1, reusing its connection.
ChildSpec curlSpec(const testing::StandIn& standIn, const std::string& url, const std::vector<std::string>& files,
                   bool http2, const testing::TempDir& scratch);

/// The uploads that succeeded, from each sender's standard output.
std::size_t toolSucceeded(const std::string& out);
std::size_t curlSucceeded(const std::string& out);

}  // namespace kestrovan::bench
