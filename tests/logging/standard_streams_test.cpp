// The logger as the tool runs it: a separate process whose standard output is a pipe,
// a descriptor opened for reading only, closed, or a pipe nobody reads any more.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>

#include "process.h"

namespace kestrovan::logging {
namespace {

// The build supplies the path of the writer program as a macro.
constexpr const char* kWriter = LOG_WRITER_PATH;
constexpr int kClosed = -1;

// Only one of the two results is set: exitCode stays -1 if a signal ended the writer, and
// termSignal stays 0 if it exited.
struct WriterRun {
  std::string err;
  int exitCode = -1;
  int termSignal = 0;
};

// Runs the writer with `stdoutFd` as its standard output (closed for kClosed).
WriterRun runWriterWithStdout(int stdoutFd) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (stdoutFd == kClosed) {
      close(STDOUT_FILENO);
    } else {
      dup2(stdoutFd, STDOUT_FILENO);
    }
    // The copies made by dup2 do not inherit close-on-exec, so they survive execl while the
    // original pipe descriptors are closed by it.
    dup2(errPipe[1], STDERR_FILENO);
    // An ignored signal stays ignored across exec, so the default is restored here for the broken
    // pipe test to see the writer die.
    signal(SIGPIPE, SIG_DFL);
    execl(kWriter, kWriter, static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit skips the exit handlers and buffers copied from the test
    // process.
    _exit(127);
  }
  // While the parent held this end open, the loop below would never see end of file.
  close(errPipe[1]);
  WriterRun run;
  char buf[4096];
  ssize_t n;
  while ((n = read(errPipe[0], buf, sizeof buf)) != 0) {
    if (n > 0)
      run.err.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(errPipe[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
  return run;
}

TEST(StandardStreamsTest, EachEventIsOneLineOnStandardOutput) {
  testing::ProcessOptions options;
  options.setEnv["TZ"] = "UTC";
  const auto run = testing::runProcess({kWriter}, options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::string line =
      R"(\{"level":"error","error":"open fonts/a.ttf: permission denied","filepath":"fonts/a.ttf",)"
      R"("time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ","message":"Error occurred while opening file"\}\n)";
  // The whole output must be three such lines, one for each event the writer sends.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("(" + line + "){3}"))) << run.out;
}

TEST(StandardStreamsTest, ReadOnlyStdoutGivesOneDiagnosticPerEvent) {
  const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  const WriterRun run = runWriterWithStdout(readOnly);
  close(readOnly);
  EXPECT_EQ(run.exitCode, 0);
  const std::string diagnostic = "kestrovan-cli: could not write event: write /dev/stdout: bad file descriptor\n";
  EXPECT_EQ(run.err, diagnostic + diagnostic + diagnostic);
}

TEST(StandardStreamsTest, ClosedStdoutIsReopenedOnTheNullDevice) {
  const WriterRun run = runWriterWithStdout(kClosed);
  EXPECT_EQ(run.exitCode, 0);
  // No diagnostics means that the writes succeeded, although the writer started without descriptor
  // 1.
  EXPECT_EQ(run.err, "");
}

TEST(StandardStreamsTest, PipeWithoutReaderEndsTheProcessByBrokenPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Closed before the fork, so no process holds a read end and the first write raises SIGPIPE,
  // ending the writer before it can report anything.
  close(fds[0]);
  const WriterRun run = runWriterWithStdout(fds[1]);
  close(fds[1]);
  EXPECT_EQ(run.termSignal, SIGPIPE);
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace kestrovan::logging
