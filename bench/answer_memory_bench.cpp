// Peak RSS of the built `kestrovan-cli asset_upload` when the service's answer is big, and when a
// 307 makes it send a big font twice, against the stand-in on loopback. The goal for an answer
// of S bytes (S decoded, for a gzip answer) is 2 x S + 16 MiB: one copy for the body, one for a
// log line that quotes it; for the redirect, the font once (file size + 16 MiB).
//
//   answer_memory_bench [ANSWER_MIB [GZIP_MIB [FONT_MIB]]]   (default 60 60 200; 0 skips a row;
//                                                          needs node and tools/stand-in/node_modules)
//
// ANSWER_MIB sizes the answer that is no JSON, sent as it is; GZIP_MIB the answers of every
// shape (long strings, small numbers, deep arrays, many members in and out of order, escaped
// control bytes), sent gzip-coded so that the benchmark holds none of them decoded.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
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
// `head`, then `count` pieces, then `tail`, gzip-coded as it is made, so that the benchmark never
// holds the decoded answer (a child started by posix_spawn would inherit it as its own).
std::string gzipAnswer(const std::string& head, const std::function<std::string(std::size_t)>& piece,
                       std::size_t count, const std::string& tail) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  std::vector<char> buffer(1 << 16);
  const auto feed = [&](const std::string& text, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  std::string batch;
  for (std::size_t i = 0; i < count; ++i) {
    batch += piece(i);
    if (batch.size() >= (1 << 20)) {
      feed(batch, Z_NO_FLUSH);
      batch.clear();
    }
  }
  feed(batch + tail, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

// An answer of about `bytes` decoded: `head`, as many copies of what `piece` makes as fit, `tail`.
struct Shape {
  std::string name;
  std::string head;
  std::function<std::string(std::size_t)> piece;  // of the same size for every index
  std::string tail;
  std::string expectedMessage;
};

std::string fixedWidth(std::size_t i) {
  char name[16];
  std::snprintf(name, sizeof name, "%09zu", i);
  return name;
}

std::vector<Shape> answerShapes(std::size_t bytes) {
  const std::string deep = std::string(998, '[') + "0" + std::string(998, ']') + ",";
  const std::size_t members = bytes / 15;
  return {
      {"one long string, a URL", R"({"cached_asset_url":"u","pad":")", [](std::size_t) { return std::string(1 << 10, 'x'); },
       R"("})", "Cached Asset URL"},
      {"one long string, logged whole", R"({"pad":")", [](std::size_t) { return std::string(1 << 10, 'x'); },
       R"("})", "missing expected field"},
      {"array of small numbers, logged whole", R"({"x":[)", [](std::size_t) { return std::string("0,"); }, "0]}",
       "missing expected field"},
      {"arrays 1000 deep, logged whole", R"({"x":[)", [deep](std::size_t) { return deep; }, "0]}",
       "missing expected field"},
      {"small members in order, logged whole", "{", [](std::size_t i) { return "\"k" + fixedWidth(i) + "\":0,"; },
       R"("z":0})", "missing expected field"},
      {"small members out of order, logged whole", "{",
       [members](std::size_t i) { return "\"k" + fixedWidth(members - i) + "\":0,"; }, R"("a":0})",
       "missing expected field"},
      {"escaped control bytes in strings, logged whole", R"({"c":[")",
       [](std::size_t) { return std::string(R"(\u0001\u001f\u0000\t",")"); }, R"("]})", "missing expected field"},
  };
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
  std::printf("| %-54s | %9.0f | %9.0f | %9.0f | %6.2f | %s\n", row.name.c_str(), row.sizeMiB, rssMiB, goalMiB,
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
  for (const Shape& shape : answerShapes(gzipMiB << 20)) {
    const std::size_t count = ((gzipMiB << 20) - shape.head.size() - shape.tail.size()) / shape.piece(0).size();
    const std::string gzipped = gzipAnswer(shape.head, shape.piece, count, shape.tail);
    const double decodedMiB =
        static_cast<double>(shape.head.size() + count * shape.piece(0).size() + shape.tail.size()) / (1 << 20);
    rows.push_back({shape.name + " (gzip)",
                    {{.status = 201, .body = gzipped, .headers = {{"Content-Encoding", "gzip"}}}},
                    smallFonts,
                    decodedMiB,
                    2,
                    shape.expectedMessage});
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

  std::printf("| %-54s | %9s | %9s | %9s | %6s |\n", "case", "size MiB", "peak MiB", "goal MiB", "x size");
  std::printf("|--------------------------------------------------------|-----------|-----------|-----------|--------|\n");
  for (const Row& row : rows) measure(standIn, scratch, row);
  std::printf(
      "\npeak: the tool's ru_maxrss; size: the answer decoded, or the font; goal: 2 x size + 16 MiB\n"
      "for an answer (its body and a log line quoting it), size + 16 MiB for the redirect.\n");
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "answer_memory_bench: %s\n", e.what());
  return 1;
}
