// The progress line in a real terminal: the built binary runs inside tmux against a stand-in
// that answers slowly, and the screen is read while the run goes on and after it ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "deep_dirs.h"
#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr int kFonts = 6;
// Each answer's delay: the run lasts about kFonts x this, long enough to be seen.
constexpr int kAnswerDelayMs = 300;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a screen that hold anything, trailing blanks dropped.
std::vector<std::string> shownLines(const std::string& screen) {
  std::vector<std::string> shown;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) shown.push_back(line);
  }
  return shown;
}

// A tmux server of its own (its socket in `dir`), so that nothing of the user's is touched.
class Tmux {
 public:
  explicit Tmux(std::string socket) : socket_(std::move(socket)) {}
  ~Tmux() { (void)run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  ProcessResult run(const std::vector<std::string>& words) const {
    std::vector<std::string> argv{"tmux", "-S", socket_};
    argv.insert(argv.end(), words.begin(), words.end());
    ProcessOptions options;
    options.timeout = std::chrono::seconds(10);
    return runProcess(argv, options);
  }

  // The screen of the one pane, as text, lines wrapped by the terminal joined again.
  std::string screen() const { return run({"capture-pane", "-p", "-J", "-t", "run"}).out; }

 private:
  std::string socket_;
};

class ProgressTest : public UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    for (int i = 0; i < kFonts; ++i) {
      const std::string index = std::to_string(i);
      dir_.write(std::string("fonts/f").append(index).append(".ttf"), kTtf + index);
    }
  }

  void scriptSlowAnswers(int failing = -1) const {
    std::vector<ScriptedAnswer> answers;
    for (int i = 0; i < kFonts; ++i) {
      if (i == failing) {
        answers.push_back({.status = 400, .body = R"({"error":"no"})", .delayMs = kAnswerDelayMs});
      } else {
        answers.push_back({.status = 201, .body = okAnswer(std::to_string(i)), .delayMs = kAnswerDelayMs});
      }
    }
    standIn().script(answers);
  }

  struct TerminalRun {
    std::string out;     // the run's standard output, kept in a file
    std::string status;  // its exit status
    bool progressSeen = false;
    // Every progress line seen, with a wait's in place of the time left too.
    std::vector<std::string> shown;
    std::vector<std::string> screenAfter;
  };

  // Runs asset_upload `args` fonts in a terminal 100 columns wide, its standard output to a file
  // (`stdoutTo`, "| cat >out.txt" for a pipe) and `shellTail` appended to the command line (a
  // redirection of stderr, say); `shellHead` comes before it (variables). Reads the screen every
  // 20 ms until the run has ended, at most 30 s.
  TerminalRun runInTerminal(const std::string& args, const std::string& shellHead = "",
                            const std::string& shellTail = "", const std::string& stdoutTo = ">out.txt") {
    std::ostringstream script;
    script << "cd '" << dir_.path().string() << "' || exit 1\n";
    for (const std::string& name : kNetworkVariables) script << "unset " << name << "\n";
    for (const auto& [name, value] : uploadOptions().setEnv) script << "export " << name << "='" << value << "'\n";
    script << "unset KESTROVAN_NO_PROGRESS KESTROVAN_VERBOSE KESTROVAN_STRICT\n" << shellHead << "\n";
    script << "'" << cliPath() << "' asset_upload fonts " << args << " " << shellTail << " " << stdoutTo << "\n";
    script << "echo $? >status.tmp && mv status.tmp status.txt\nexec sleep 600\n";
    dir_.write("run.sh", script.str());
    std::filesystem::remove(dir_.at("status.txt"));

    // A socket per run: a server that is still going away must not meet the next one.
    const Tmux tmux(dir_.at("tmux" + std::to_string(runs_++) + ".sock"));
    const ProcessResult started =
        tmux.run({"new-session", "-d", "-s", "run", "-x", "100", "-y", "20", "sh", dir_.at("run.sh")});
    EXPECT_EQ(started.exitCode, 0) << started.err;
    const std::regex progressLine(R"(\d+ of 6 files, \d+ failed, \d.* (left|time left unknown))");
    const std::regex anyProgressLine(R"(\d+ of 6 files, .*)");
    TerminalRun result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(dir_.at("status.txt")) && std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : shownLines(tmux.screen())) {
        if (std::regex_match(line, progressLine)) result.progressSeen = true;
        if (std::regex_match(line, anyProgressLine) &&
            std::find(result.shown.begin(), result.shown.end(), line) == result.shown.end()) {
          result.shown.push_back(line);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(dir_.at("status.txt"))) << "the run did not end within 30 s";
    result.screenAfter = shownLines(tmux.screen());
    result.out = readFile(dir_.at("out.txt"));
    result.status = readFile(dir_.at("status.txt"));
    return result;
  }

 private:
  int runs_ = 0;
};

// The same run through a pipe, where no progress can be shown: what standard output must be.
TEST_F(ProgressTest, ATerminalShowsTheLineDuringTheRunAndNothingAfterIt) {
  scriptSlowAnswers();
  const ProcessResult piped = upload({"fonts"});
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err, "") << "standard error is no terminal here";

  scriptSlowAnswers();
  const TerminalRun run = runInTerminal("");
  EXPECT_TRUE(run.progressSeen);
  EXPECT_THAT(run.screenAfter, ElementsAre()) << "the line is erased at the end";
  EXPECT_EQ(run.status, "0\n");
  EXPECT_EQ(withoutTimes(run.out), withoutTimes(piped.out));
}

// The summary of a failed run starts on a line of its own, with nothing of the progress left.
TEST_F(ProgressTest, AFailedRunsSummaryIsWrittenOnACleanLine) {
  scriptSlowAnswers(2);
  const TerminalRun run = runInTerminal("");
  EXPECT_TRUE(run.progressSeen);
  EXPECT_THAT(run.screenAfter, ElementsAre("Error: 1 of 6 asset uploads failed",
                                           "error executing root command: 1 of 6 asset uploads failed"));
  EXPECT_EQ(run.status, "1\n");
  EXPECT_EQ(lines(run.out).size(), static_cast<std::size_t>(kFonts));
}

// Log lines on the same terminal are written above the progress line, each whole on its own.
TEST_F(ProgressTest, LogLinesOnTheSameTerminalGoAboveTheLine) {
  scriptSlowAnswers();
  const TerminalRun run = runInTerminal("", "", "", ">/dev/tty");
  EXPECT_TRUE(run.progressSeen);
  EXPECT_EQ(run.out, "");
  ASSERT_EQ(run.screenAfter.size(), static_cast<std::size_t>(kFonts));
  const std::regex logLine(
      R"(\{"level":"info","filepath":"fonts/f\d\.ttf","url":"\d","time":"[^"]+","message":"Cached Asset URL"\})");
  for (const std::string& line : run.screenAfter) EXPECT_TRUE(std::regex_match(line, logLine)) << line;
  EXPECT_EQ(run.status, "0\n");
}

struct QuietCase {
  std::string label;
  std::string args;
  std::string shellHead;
  std::string shellTail;
  std::string stdoutTo = ">out.txt";
};

// Each of these keeps the line off the screen for the whole run; standard output is the same.
TEST_F(ProgressTest, NoLineWhenTurnedOffDumbVerboseOrNotATerminal) {
  scriptSlowAnswers();
  const std::string expectedOut = withoutTimes(upload({"fonts"}).out);
  const std::vector<QuietCase> cases = {
      {"--no-progress", "--no-progress", "", ""},
      {"KESTROVAN_NO_PROGRESS", "", "export KESTROVAN_NO_PROGRESS=true", ""},
      {"TERM=dumb", "", "export TERM=dumb", ""},
      {"--verbose", "--verbose", "", ""},
      {"stderr to a file", "", "", "2>err.txt"},
      // A filter writing to the same terminal (| jq, | tee) would write into the line.
      {"stdout to a pipe", "", "", "", "| cat >out.txt"},
  };
  for (const QuietCase& c : cases) {
    SCOPED_TRACE(c.label);
    standIn().reset();
    scriptSlowAnswers();
    const TerminalRun run = runInTerminal(c.args, c.shellHead, c.shellTail, c.stdoutTo);
    EXPECT_FALSE(run.progressSeen);
    EXPECT_THAT(run.shown, ElementsAre());
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(withoutTimes(run.out), expectedOut);
  }
  EXPECT_EQ(readFile(dir_.at("err.txt")), "");
}

// A filter that writes standard output to the same terminal: each line lands whole, with no
// progress line drawn into it.
TEST_F(ProgressTest, AFilterWritingToTheTerminalGetsWholeLines) {
  scriptSlowAnswers();
  const TerminalRun run = runInTerminal("", "", "", "| cat");
  EXPECT_THAT(run.shown, ElementsAre());
  ASSERT_EQ(run.screenAfter.size(), static_cast<std::size_t>(kFonts));
  for (const std::string& line : run.screenAfter) {
    EXPECT_THAT(line,
                MatchesRegex(R"(\{"level":"info","filepath":"fonts/f[0-9]\.ttf",.*"message":"Cached Asset URL"\})"));
  }
}

// While a file waits to be tried again, or the server holds new uploads back, the line says so.
TEST_F(ProgressTest, AWaitIsShownWhileItLasts) {
  struct WaitCase {
    std::string label;
    int status;
    std::string shown;
  };
  for (const WaitCase& c : {WaitCase{"503", 503, R"(1 of 6 files, 0 failed, .*, retrying 1 file in [12]s)"},
                            WaitCase{"429", 429, R"(1 of 6 files, 0 failed, .*, held by the server for [12]s)"}}) {
    SCOPED_TRACE(c.label);
    standIn().reset();
    std::vector<ScriptedAnswer> answers{{.status = 201, .body = okAnswer("0")},
                                        {.status = c.status, .body = R"({"detail":"busy"})"}};
    for (int i = 1; i < kFonts; ++i) answers.push_back({.status = 201, .body = okAnswer(std::to_string(i))});
    standIn().script(answers);
    const TerminalRun run = runInTerminal("");
    EXPECT_THAT(run.shown, Contains(MatchesRegex(c.shown)));
    EXPECT_EQ(run.status, "0\n");
    EXPECT_EQ(lines(run.out).size(), static_cast<std::size_t>(kFonts));
  }
}

// Fonts below a path longer than PATH_MAX count their bytes towards the rate like any other.
TEST_F(ProgressTest, FontsOfAnyDepthCountTheirBytes) {
  std::filesystem::remove_all(dir_.at("fonts"));
  std::filesystem::create_directory(dir_.at("fonts"));
  const DeepDirs deep(dir_.at("fonts"));
  for (int i = 0; i < kFonts; ++i) deep.write(std::to_string(i) + ".ttf", kTtf + std::string(100'000, 'x'));
  scriptSlowAnswers();
  const TerminalRun run = runInTerminal("");
  EXPECT_EQ(run.status, "0\n");
  EXPECT_THAT(run.shown, Contains(MatchesRegex(R"([1-6] of 6 files, 0 failed, [0-9.]+ KiB/s, .*)")));
  EXPECT_THAT(run.shown, Not(Contains(MatchesRegex(R"([1-6] of 6 files, 0 failed, 0 B/s, .*)"))));
}

}  // namespace
}  // namespace kestrovan::testing
