// Peak RSS of the built `kestrovan-cli asset_upload` when the service's answer is big, and when a
// 307 makes it send a big font twice, against the stand-in on loopback. The goal for an answer
// of S bytes (S decoded, for a gzip answer) is 2 x S + 16 MiB: one copy for the body, one for a
// log line that quotes it; for the redirect, the font once (file size + 16 MiB).
//
//   answer_memory_bench [ANSWER_MIB [GZIP_MIB [FONT_MIB]]]   (default 60 60 200; 0 skips a row;
//                                                          needs node and tools/stand-in/node_modules)

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_run.h"
#include "cli_run.h"
#include "stand_in.h"
#include "temp_dir.h"

namespace {

using kestrovan::bench::ChildRun;
using kestrovan::bench::ChildSpec;
using kestrovan::bench::runChild;
using kestrovan::testing::ScriptedAnswer;
using kestrovan::testing::StandIn;
using kestrovan::testing::TempDir;

const std::string kEndpoint = "/v1/orgs/org/apps/app/replay-assets/";
// `{"cached_asset_url":"u","pad":"xxx..."}` with `padBytes` of padding, gzip-coded as it is made,
// so that the benchmark never holds the decoded answer.
std::string gzipPaddedAnswer(std::size_t padBytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  std::vector<char> buffer(1 << 16);
  const auto feed = [&](const std::string& piece, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream.avail_in = static_cast<uInt>(piece.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(R"({"cached_asset_url":"u","pad":")", Z_NO_FLUSH);
  const std::string chunk(1 << 20, 'x');
  for (std::size_t left = padBytes; left > 0;) {
    const std::size_t n = std::min(left, chunk.size());
    feed(chunk.substr(0, n), Z_NO_FLUSH);
    left -= n;
  }
  feed(R"("})", Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// A WOFF2-signed file of `bytes` pseudo-random bytes, so that every page is real.
void writeFont(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(5);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    if (written == 0) std::memcpy(block.data(), "wOF2", 4);
    const std::size_t n = std::min(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// The last bytes of the log, where the event's message stands. The log may quote the whole
// answer, and reading it whole would raise this process's peak RSS, which a child started by
// posix_spawn inherits as the start of its own.
std::string logEnd(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  in.seekg(std::max<std::streamoff>(0, size - 300));
  std::string end(static_cast<std::size_t>(size - in.tellg()), '\0');
  in.read(end.data(), static_cast<std::streamsize>(end.size()));
  return end;
}

struct Row {
  std::string name;
  std::vector<ScriptedAnswer> script;
  std::string fontDir;
  /// The bytes the goal is counted from: the answer's decoded size, or the font's for a redirect.
  double sizeMiB;
  /// 2 for an answer (body and log line), 1 for a redirect (the font once).
  double copies;
  std::string expectedMessage;
};

void measure(const StandIn& standIn, const TempDir& scratch, const Row& row) {
  standIn.reset();
  standIn.script(row.script);
  ChildSpec launch;
  launch.argv = {kestrovan::testing::cliPath(), "asset_upload", row.fontDir};
  launch.setEnv = {{"KESTROVAN_API_KEY", "org:app:secret"}, {"KESTROVAN_API_HOST", standIn.httpUrl("")}};
  launch.unsetEnv = kestrovan::testing::kNetworkVariables;
  launch.stdoutPath = scratch.at("tool.out");
  launch.stderrPath = scratch.at("tool.err");
  const ChildRun run = runChild(launch);
  const double rssMiB = static_cast<double>(run.maxRssKiB) / 1024;
  const double goalMiB = row.copies * row.sizeMiB + 16;
  const bool expected = logEnd(launch.stdoutPath).find(row.expectedMessage) != std::string::npos;
  std::printf("| %-44s | %9.0f | %9.0f | %9.0f | %6.2f | %s\n", row.name.c_str(), row.sizeMiB, rssMiB, goalMiB,
              rssMiB / row.sizeMiB, expected ? (rssMiB <= goalMiB ? "within" : "OVER") : "UNEXPECTED EVENT");
  std::remove(launch.stdoutPath.c_str());
}

}  // namespace

int main(int argc, char** argv) try {
  const std::size_t answerMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
  const std::size_t gzipMiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60;
  const std::size_t fontMiB = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
  const StandIn standIn;
  const TempDir scratch;
  const std::string smallFonts = scratch.mkdir("small");
  scratch.write("small/a.ttf", std::string("\0\x01\0\0\0\x0b\0\x80", 8) + "glyf");
  const long long answerBytes = static_cast<long long>(answerMiB) << 20;
  const double answerSize = static_cast<double>(answerMiB);

  std::vector<Row> rows;
  if (answerMiB > 0) {
    rows.push_back({"answer with a URL and a padding member",
                    {{.status = 201, .body = R"({"cached_asset_url":"u"})", .padBytes = answerBytes}},
                    smallFonts,
                    answerSize,
                    2,
                    "Cached Asset URL"});
    rows.push_back({"answer without the members, logged whole",
                    {{.status = 200, .body = R"({"a":1})", .padBytes = answerBytes}},
                    smallFonts,
                    answerSize,
                    2,
                    "missing expected field"});
    rows.push_back({"answer that is no JSON, logged whole",
                    {{.status = 200, .body = R"({"a":tru})", .padBytes = answerBytes}},
                    smallFonts,
                    answerSize,
                    2,
                    "Error unmarshalling post response"});
  }
  if (gzipMiB > 0) {
    const std::string gzipped = gzipPaddedAnswer(gzipMiB << 20);
    rows.push_back({"gzip answer of " + std::to_string(gzipped.size() >> 10) + " KiB with a URL",
                    {{.status = 201, .body = gzipped, .headers = {{"Content-Encoding", "gzip"}}}},
                    smallFonts,
                    static_cast<double>(gzipMiB),
                    2,
                    "Cached Asset URL"});
  }
  if (fontMiB > 0) {
    const std::string bigFonts = scratch.mkdir("big");
    writeFont(scratch.at("big/big.woff2"), fontMiB << 20);
    rows.push_back({"the upload of a big font, for comparison",
                    {},
                    bigFonts,
                    static_cast<double>(fontMiB),
                    1,
                    "Cached Asset URL"});
    rows.push_back({"one 307 before the upload of a big font",
                    {{.status = 307, .location = standIn.httpUrl("/" + kEndpoint)}},
                    bigFonts,
                    static_cast<double>(fontMiB),
                    1,
                    "Cached Asset URL"});
  }

  std::printf("| %-44s | %9s | %9s | %9s | %6s |\n", "case", "size MiB", "peak MiB", "goal MiB", "x size");
  std::printf("|----------------------------------------------|-----------|-----------|-----------|--------|\n");
  for (const Row& row : rows) measure(standIn, scratch, row);
  std::printf(
      "\npeak: the tool's ru_maxrss; size: the answer decoded, or the font; goal: 2 x size + 16 MiB\n"
      "for an answer (its body and a log line quoting it), size + 16 MiB for the redirect.\n");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "answer_memory_bench: %s\n", e.what());
  return 1;
}
