// Walk + content check over a generated tree, side by side with a minimal loop making
// the floor's system calls (four per file) and with find(1); then peak RSS of a walk over
// one huge directory against the same files spread over many.
//
//   walk_bench [FILES [DIRS]]        default 100000 files in 1000 directories
//   walk_bench --rss-walk DIR        (internal) walks DIR once and exits

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "discovery/font_check.h"
#include "discovery/walk.h"
#include "sniff/sniff.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void writeFile(const std::string& path, bool font) {
  std::string bytes(1024, 'x');
  if (font) bytes.replace(0, 8, std::string("wOF2\0\x01\0\0", 8));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

/// `files` files, one in ten a font, spread evenly over `dirs` leaf directories
/// (grouped under sqrt(dirs) parents so the tree has some depth).
void generateTree(const std::string& root, int files, int dirs) {
  fs::create_directories(root);
  const int groups = std::max(1, static_cast<int>(std::sqrt(dirs)));
  int n = 0;
  for (int d = 0; d < dirs; ++d) {
    const std::string dir = dirs == 1 ? root : root + "/g" + std::to_string(d % groups) + "/d" + std::to_string(d);
    fs::create_directories(dir);
    const int here = files / dirs + (d < files % dirs ? 1 : 0);
    for (int i = 0; i < here; ++i, ++n) writeFile(dir + "/f" + std::to_string(n), n % 10 == 0);
  }
}

/// The floor: the fewest system calls a walk with the content check can make, and the same
/// check of the bytes read, with nothing around them. Each directory is listed in full and each
/// entry's type taken from the listing; each regular file is opened relative to its directory,
/// checked with fstat, read once up to 3072 bytes (one read holds these small files whole) and
/// closed: four calls per file. The tree is on a file system that gives types in its listings.
std::vector<std::string> minimalLoop(const std::string& root) {
  std::vector<std::string> kept;
  std::deque<std::string> dirs = {root};
  std::array<char, 3072> buffer;
  while (!dirs.empty()) {
    std::string dir = std::move(dirs.front());
    dirs.pop_front();
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (const dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        entries.emplace_back(e->d_name, e->d_type);
    }
    for (const auto& [name, type] : entries) {
      if (type == DT_DIR) {
        dirs.push_back(dir + "/" + name);
      } else if (type == DT_REG) {
        const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buffer.data(), buffer.size()) : 0;
        ::close(fd);
        const std::string_view prefix(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (kestrovan::discovery::isValidFontMIMEType(kestrovan::sniff::detect(prefix))) {
          kept.push_back(dir + "/" + name);
        }
      }
    }
    ::closedir(d);
  }
  return kept;
}

/// Runs argv to completion with stdout on /dev/null.
void runChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::perror(args[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

/// This process's peak resident set in KiB (VmHWM). It belongs to the address space the
/// process got at exec, unlike ru_maxrss, which also counts the parent's at spawn time.
long peakRssKiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kib;
}

int rssWalk(const std::string& dir) {
  const auto result = kestrovan::discovery::collectFilePaths({dir});
  std::printf("%ld %zu\n", peakRssKiB(), result.ok() ? result->filePaths.size() : 0);
  return result.ok() ? 0 : 1;
}

/// Peak RSS in KiB of a fresh process that walks `dir` once.
long walkPeakRss(const std::string& dir) {
  std::FILE* child = ::popen((selfPath() + " --rss-walk '" + dir + "'").c_str(), "r");
  long kib = -1;
  std::size_t kept = 0;
  if (child == nullptr || std::fscanf(child, "%ld %zu", &kib, &kept) != 2) std::exit(1);
  ::pclose(child);
  return kib;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--rss-walk") == 0) return rssWalk(argv[2]);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int dirs = argc > 2 ? std::atoi(argv[2]) : 1000;

  char pattern[] = "/tmp/kestrovan-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string base = pattern;
  const std::string spread = base + "/spread";
  const std::string flat = base + "/flat";
  std::printf("generating %d files in %d directories, and in one directory, under %s\n", files, dirs, base.c_str());
  generateTree(spread, files, dirs);
  generateTree(flat, files, 1);

  // Warm the page cache and the dentry cache before anything is timed.
  std::size_t walked = 0, minimal = 0;
  for (int i = 0; i < 2; ++i) {
    walked = kestrovan::discovery::collectFilePaths({spread})->filePaths.size();
    minimal = minimalLoop(spread).size();
  }
  if (walked != minimal) std::fprintf(stderr, "walk kept %zu files, minimal loop %zu\n", walked, minimal);

  std::vector<double> walk, loop, find;
  for (int run = 0; run < 7; ++run) {  // interleaved, so drift hits all three alike
    walk.push_back(seconds([&] { (void)kestrovan::discovery::collectFilePaths({spread}); }));
    loop.push_back(seconds([&] { (void)minimalLoop(spread); }));
    find.push_back(seconds([&] { runChild({"find", spread, "-type", "f"}); }));
  }
  const double w = median(walk), l = median(loop), f = median(find);
  std::printf("\nmedian of 7 runs, %zu fonts kept of %d files\n", walked, files);
  std::printf("%-34s %10s %8s\n", "", "seconds", "ratio");
  std::printf("%-34s %10.4f %8.3f\n", "collectFilePaths (walk + check)", w, 1.0);
  std::printf("%-34s %10.4f %8.3f  (walk / loop = %.3f)\n", "minimal loop, the floor's calls", l, l / w, w / l);
  std::printf("%-34s %10.4f %8.3f\n", "find TREE -type f", f, f / w);

  const long idle = walkPeakRss(base + "/missing");
  const long spreadRss = walkPeakRss(spread);
  const long flatRss = walkPeakRss(flat);
  std::printf("\npeak RSS of one walk in a child process (KiB)\n");
  std::printf("%-34s %10ld\n", "no directory (baseline)", idle);
  std::printf("%-34s %10ld  (+%ld)\n", ("spread over " + std::to_string(dirs) + " directories").c_str(), spreadRss,
              spreadRss - idle);
  std::printf("%-34s %10ld  (+%ld)\n", "all in one directory", flatRss, flatRss - idle);

  fs::remove_all(base);
  return 0;
}
