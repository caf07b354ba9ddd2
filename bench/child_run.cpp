/*
 * Runs one program as a child process and measures it. The child gets an edited copy of this
 * process's environment and has its three standard streams redirected, and waiting on its own pid
 * with wait4 yields usage figures for that child alone. A benchmark calls this once per run, then
 * reads the output files back or takes the median of the collected times.
 */
#include "child_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kestrovan::bench {
namespace {

std::vector<std::string> childEnvironment(const ChildSpec& launch) {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
  }
  // Removals come before additions, so a name listed in both unsetEnv and setEnv ends up set.
  for (const auto& name : launch.unsetEnv) env.erase(name);
  for (const auto& [name, value] : launch.setEnv) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings of `words`, which must stay alive and unchanged while it is
// used. The closing null pointer ends the list, as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildRun runChild(const ChildSpec& launch) {
  std::vector<std::string> args = launch.argv;
  std::vector<std::string> env = childEnvironment(launch);
  std::vector<char*> argPointers = pointers(args);
  std::vector<char*> envPointers = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, launch.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, launch.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argPointers[0], &actions, nullptr, argPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error instead of setting errno; the caller then sees the defaults,
  // exit code -1 and zero times.
  if (failed != 0) return run;
  int status = 0;
  rusage usage{};
  // A signal handled by this process can interrupt the wait, which is then simply resumed.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.maxRssKiB = usage.ru_maxrss;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Four sorted values give mid = 2, so the values at 1 and 2 are averaged; three give mid = 1,
  // the middle one.
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace kestrovan::bench
