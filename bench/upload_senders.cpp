/*
 * Prepares both sides of an upload benchmark and counts their results. The font writer returns the
 * paths that the curl command takes one by one, while the tool is given a directory. Both builders
 * just describe a child process, whose output goes to files in the scratch directory; the success
 * counters work on the standard output text.
 */
#include "upload_senders.h"

#include <random>

#include "cli_run.h"
#include "product_version.h"

namespace kestrovan::bench {
namespace {

using testing::StandIn;
using testing::TempDir;

struct Kind {
  const char* extension;
  std::string signature;
};
// Lengths are given where a signature holds NUL bytes, which would otherwise end the string early.
const Kind kKinds[] = {
    {"ttf", std::string("\0\x01\0\0", 4)}, {"otf", std::string("OTTO\0", 5)}, {"woff", "wOFF"}, {"woff2", "wOF2"}};

std::size_t countOccurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  // Resumes after the whole match, so matches never overlap; an empty needle would loop forever.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace

std::vector<std::string> writeFonts(const TempDir& dir, std::size_t count, std::size_t minBytes, std::size_t maxBytes) {
  // The fixed seed makes repeated runs send the same bytes.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(static_cast<int>(minBytes), static_cast<int>(maxBytes));
  std::uniform_int_distribution<int> byte(0, 255);
  dir.mkdir("fonts");
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) {
    const Kind& kind = kKinds[i % std::size(kKinds)];
    std::string content = kind.signature;
    // `minBytes` must be at least 5, the longest signature, or this could cut the signature short.
    content.resize(static_cast<std::size_t>(size(random)));
    for (std::size_t b = kind.signature.size(); b < content.size(); ++b) content[b] = static_cast<char>(byte(random));
    paths.push_back(dir.write("fonts/font" + std::to_string(i) + "." + kind.extension, content));
  }
  return paths;
}

ChildSpec toolSpec(const std::string& program, const StandIn& standIn, const std::string& host, const std::string& dir,
                   const TempDir& scratch) {
  ChildSpec launch;
  launch.argv = {program, "asset_upload", dir};
  launch.setEnv = {{"KESTROVAN_API_KEY", kBenchKey}, {"KESTROVAN_API_HOST", host}, {"SSL_CERT_FILE", standIn.caFile()}};
  launch.unsetEnv = testing::kNetworkVariables;
  launch.stdoutPath = scratch.at("tool.out");
  launch.stderrPath = scratch.at("tool.err");
  return launch;
}

std::vector<std::pair<std::string, std::string>> curlUploadOptions(const StandIn& standIn, const std::string& url,
                                                                   const std::string& file, bool http2) {
  return {{"noproxy", "*"},
          {"cacert", standIn.caFile()},
          {http2 ? "http2" : "http1.1", ""},
          {"header", "Authorization: Token " + kBenchKey},
          {"header", "Accept: application/json"},
          {"header", std::string("X-Kestrovan-Cli-Version: ") + kestrovan::kVersion},
          {"form", "asset=@" + file + ";type=application/octet-stream"},
          {"url", url}};
}

ChildSpec curlSpec(const StandIn& standIn, const std::string& url, const std::vector<std::string>& files, bool http2,
                   const TempDir& scratch) {
  ChildSpec launch;
  launch.argv = {"curl"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Options after --next start afresh for the next transfer, so the loop repeats the full set
    // for each file.
    if (i > 0) launch.argv.emplace_back("--next");
    // The doubled backslash leaves the newline escape for curl to expand, giving one status line
    // per upload.
    launch.argv.insert(launch.argv.end(),
                       {"--silent", "--show-error", "--output", "/dev/null", "--write-out", "%{http_code}\\n"});
    for (const auto& [name, value] : curlUploadOptions(standIn, url, files[i], http2)) {
      launch.argv.push_back("--" + name);
      // An empty argument after a switch would reach curl as a separate word, so it is dropped.
      if (!value.empty()) launch.argv.push_back(value);
    }
  }
  launch.unsetEnv = testing::kNetworkVariables;
  launch.stdoutPath = scratch.at("curl.out");
  launch.stderrPath = scratch.at("curl.err");
  return launch;
}

std::size_t toolSucceeded(const std::string& out) { return countOccurrences(out, "\"Cached Asset URL\""); }
// Output of "201\n500\n201\n" counts as 2.
std::size_t curlSucceeded(const std::string& out) { return countOccurrences(out, "201\n"); }

}  // namespace kestrovan::bench
