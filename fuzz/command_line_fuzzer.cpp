// Arbitrary command lines through the program's real command tree. The input is split at NUL
// bytes into words. Each run must end without crash, leak or hang, and report what it did in
// the program's own forms: on failure the error stream starts with "Error: " and the cause, then
// either nothing, the "Run ... --help" hint or the usage text with a blank line, and the error
// that main prints reads "error executing root command: " and the same cause; on success the
// error stream holds at most help's "Unknown help topic" report or the completion request's
// directive line. Whatever reaches fd 1 directly must be whole log lines.
//
// asset_upload's run walks the directories it is given and uploads what it finds to the API
// host, both of which the fuzzer controls through the words (-k, --apiHost). Its real run is
// therefore called only when the API key in force is malformed, so that it stops at
// "invalid apiKey"; KESTROVAN_API_KEY is set to a malformed key for that. A well-formed key
// makes the run do nothing, and so does --dry-run, which walks the directories without a key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "cli/command.h"
#include "cmd/asset_upload.h"
#include "cmd/root.h"
#include "config/settings.h"
#include "log_lines.h"
#include "product_version.h"
#include "stdout_capture.h"

namespace {

using kestrovan::cli::Command;
using kestrovan::fuzz::require;

std::vector<std::string> splitWords(std::string_view input) {
  std::vector<std::string> words;
  if (input.empty()) return words;
  while (true) {
    const std::size_t end = input.find('\0');
    words.emplace_back(input.substr(0, end));
    if (end == std::string_view::npos) return words;
    input.remove_prefix(end + 1);
  }
}

bool wellFormedApiKey(const std::string& key) { return std::count(key.begin(), key.end(), ':') == 2; }

// asset_upload's real run, called only where it cannot reach past "invalid apiKey".
Command::ErrorRun guardedUploadRun() {
  return [realRun = kestrovan::cmd::makeRun(kestrovan::kVersion)](Command& self,
                                                                  const Command::Args& dirs) -> kestrovan::Status {
    require(!dirs.empty(), "asset_upload ran without a directory");
    const kestrovan::config::Settings& settings = kestrovan::config::globalSettings();
    if (wellFormedApiKey(settings.getString("api-key")) || settings.getString("dry-run") == "true") {
      return kestrovan::Status::success();
    }
    return realRun(self, dirs);
  };
}

void checkFailureReport(const kestrovan::Error& failed, const std::string& out, const std::string& err) {
  const kestrovan::Error* cause = failed.cause();
  require(cause != nullptr, "the error from execution wraps no cause", failed.text());
  require(failed.text() == "error executing root command: " + cause->text(), "main's error line is malformed",
          failed.text());
  const std::string errorLine = "Error: " + cause->text() + "\n";
  require(err.starts_with(errorLine), "the error stream does not start with the error line", err);
  const std::string_view rest = std::string_view(err).substr(errorLine.size());
  const bool usageAfter = rest.starts_with("Usage:\n") && rest.ends_with("\n\n");
  require(rest.empty() || rest == "Run 'kestrovan-cli --help' for usage.\n" || usageAfter,
          "unexpected text after the error line", err);
  require(out.empty(), "a failed command line wrote to standard output", out);
}

// What a successful run may write to the error stream: nothing, the `help` command's report of a
// path it cannot resolve (one line, then the root's usage), or the completion request's one line.
void checkSuccessReport(std::string_view err) {
  if (err.empty()) return;
  const std::size_t lineEnd = err.find('\n');
  require(lineEnd != std::string_view::npos, "the error stream does not end with a line feed", err);
  const std::string_view line = err.substr(0, lineEnd);
  const std::string_view rest = err.substr(lineEnd + 1);
  const bool unknownTopic =
      line.starts_with("Unknown help topic [") && line.ends_with("]") && rest.starts_with("Usage:\n");
  const bool directive = line.starts_with("Completion ended with directive: ") && rest.empty();
  require(unknownTopic || directive, "a successful command line wrote something unexpected to the error stream", err);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KESTROVAN_API_KEY", "x", 1);
  setenv("KESTROVAN_API_HOST", "http://127.0.0.1:9/", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Log lines go straight to fd 1; libFuzzer itself reports on fd 2.
  static kestrovan::testing::StdoutCapture logged;

  const std::vector<std::string> words = splitWords(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::unique_ptr<Command> root = std::move(kestrovan::cmd::newRootCmd(kestrovan::kVersion)).value();
  root->findSubcommand("asset_upload")->setErrorRun(guardedUploadRun());
  std::ostringstream out;
  std::ostringstream err;
  root->setOut(out);
  root->setErr(err);

  const kestrovan::Status failed = kestrovan::cmd::executeTree(*root, words);
  if (!failed.ok()) {
    checkFailureReport(failed.error(), out.str(), err.str());
  } else {
    checkSuccessReport(err.str());
  }
  kestrovan::fuzz::requireLogLines(logged.take());
  return 0;
}
