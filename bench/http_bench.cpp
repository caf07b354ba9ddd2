// N small upload POSTs to the local stand-in, over HTTP/1.1 and over HTTP/2 with TLS:
// the tool's client (a fresh client per request, as every upload attempt makes one)
// against the curl command sending the same requests in one process with connection
// reuse. Prints requests per second, the sender's own CPU time per request (the server's
// share of the wall time is the same for both) and the connections each opened.
//
//   http_bench [N]    (default 1000; needs node, curl and tools/stand-in/node_modules)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "http/client.h"
#include "process.h"
#include "send_and_wait.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using kestrovan::http::Client;
using kestrovan::http::ClientSettings;
using kestrovan::http::Header;
using kestrovan::testing::postAndWait;
using kestrovan::testing::StandIn;

const std::string kBoundary = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789ab";
const std::vector<Header> kHeaders = {
    {"Content-Type", "multipart/form-data; boundary=" + kBoundary},
    {"Authorization", "Token org:app:secret"},
    {"Accept", "application/json"},
    {"X-Kestrovan-Cli-Version", "0.2.0"},
};

std::string smallUploadBody() {
  return "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"asset\"; filename=\"a.woff2\"\r\n" +
         "Content-Type: application/octet-stream\r\n\r\n" + std::string(100, 'w') + "\r\n--" + kBoundary + "--\r\n";
}

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;
  size_t connections = 0;
  bool ok = true;
};

// User and system time of this process, or of its finished children (the curl command).
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `send` against a fresh request log and counts the connections the stand-in saw.
Measure measure(const StandIn& standIn, size_t n, int cpuOf, const std::function<bool()>& send) {
  standIn.reset();
  const double cpuBefore = cpuSeconds(cpuOf);
  const auto start = std::chrono::steady_clock::now();
  Measure result;
  result.ok = send();
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = cpuSeconds(cpuOf) - cpuBefore;
  std::set<int> connections;
  const auto seen = standIn.requests();
  for (const auto& request : seen) connections.insert(request.connection);
  result.connections = connections.size();
  result.ok = result.ok && seen.size() == n;
  return result;
}

Measure measureClient(const StandIn& standIn, const std::string& url, size_t n, const std::string& body) {
  ClientSettings settings;
  settings.userAgent = "kestrovan-cli/bench";
  settings.caFile = standIn.caFile();
  return measure(standIn, n, RUSAGE_SELF, [&] {
    for (size_t i = 0; i < n; ++i) {
      auto answer = postAndWait(Client(settings), url, kHeaders, body);
      if (!answer || answer->status != 201) {
        std::fprintf(stderr, "request %zu: %s\n", i, answer ? answer->body.c_str() : answer.error().text().c_str());
        return false;
      }
    }
    return true;
  });
}

Measure measureCurl(const StandIn& standIn, const std::string& url, size_t n, const kestrovan::testing::TempDir& dir,
                    bool http2) {
  const std::string bodyFile = dir.write("body", smallUploadBody());
  std::vector<std::string> argv = {"curl",
                                   "--silent",
                                   "--show-error",
                                   "--fail",
                                   "--noproxy",
                                   "*",
                                   "--cacert",
                                   standIn.caFile(),
                                   "--data-binary",
                                   "@" + bodyFile,
                                   http2 ? "--http2" : "--http1.1"};
  for (const Header& header : kHeaders) argv.insert(argv.end(), {"--header", header.name + ": " + header.value});
  for (size_t i = 0; i < n; ++i) argv.insert(argv.end(), {url, "--output", "/dev/null"});
  return measure(standIn, n, RUSAGE_CHILDREN, [&] { return kestrovan::testing::runProcess(argv).exitCode == 0; });
}

void report(const char* name, const char* who, size_t n, const Measure& m) {
  std::printf("| %-16s | %-14s | %8.0f | %12.0f | %11zu | %s\n", name, who, static_cast<double>(n) / m.seconds,
              m.cpuSeconds * 1e6 / static_cast<double>(n), m.connections, m.ok ? "" : "FAILED");
}

}  // namespace

int main(int argc, char** argv) try {
  const size_t n = argc > 1 ? static_cast<size_t>(std::strtoul(argv[1], nullptr, 10)) : 1000;
  const StandIn standIn;
  const kestrovan::testing::TempDir dir;
  const std::string body = smallUploadBody();
  const std::string path = "//v1/orgs/org/apps/app/replay-assets/";
  struct Mode {
    const char* name;
    std::string url;
    bool http2;
  };
  const Mode modes[] = {{"HTTP/1.1 plain", standIn.httpUrl(path), false},
                        {"HTTP/2 over TLS", standIn.httpsUrl(path), true}};

  std::printf("%zu small POSTs (%zu-byte body) to the stand-in on 127.0.0.1\n\n", n, body.size());
  std::printf("| %-16s | %-14s | %8s | %12s | %11s |\n", "protocol", "sender", "req/s", "CPU µs/req", "connections");
  std::printf("|------------------|----------------|----------|--------------|-------------|\n");
  for (const Mode& mode : modes) {
    // Warms the server's JIT up on a connection of its own, so neither sender pays for it
    // (fewer than a thousand: see the stream-reset note in the stand-in).
    measureCurl(standIn, mode.url, 900, dir, mode.http2);
    report(mode.name, "kestrovan http", n, measureClient(standIn, mode.url, n, body));
    report(mode.name, "curl command", n, measureCurl(standIn, mode.url, n, dir, mode.http2));
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "http_bench: %s\n", e.what());
  return 1;
}
