#include "upload/request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/url.h"
#include "http/url_text.h"
#include "logging/logger.h"
#include "posix/path.h"
#include "text/quote.h"
#include "upload/multipart.h"

namespace kestrovan::upload {
namespace {

// Appends the whole file to `out`, reading from offset 0 so every attempt sends all of it.
Status appendWholeFile(int file, const std::string& filePath, std::string& out) {
  struct stat st {};
  // Room for the whole file and the closing boundary, so the body never moves.
  if (fstat(file, &st) == 0 && st.st_size > 0) out.reserve(out.size() + static_cast<std::size_t>(st.st_size) + 128);
  constexpr std::size_t kChunk = 1 << 20;
  off_t offset = 0;
  for (;;) {
    const std::size_t before = out.size();
    // Reads into the room reserved above, so the final read (which finds the end) cannot
    // make the string reallocate, which would hold the body twice; only a file that grew
    // since fstat reads on in whole chunks.
    const std::size_t room = out.capacity() - before;
    const std::size_t chunk = room > 0 ? std::min(room, kChunk) : kChunk;
    out.resize(before + chunk);
    const ssize_t n = pread(file, out.data() + before, chunk, offset);
    out.resize(before + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) return Status::success();
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::fromErrno("read", filePath, errno);
    }
    offset += n;
  }
}

void logFailure(const logging::Logger& log, const Error& error, const std::string& filePath, std::string_view message) {
  log.err(error).str("filepath", filePath).send(message);
}

}  // namespace

std::optional<http::Request> getUploadRequest(int file, const std::string& filePath, const UploadRun& run,
                                              const Result<http::UrlParts>& endpoint, const logging::Logger& log) {
  const std::string& uploadEndpoint = run.uploadEndpoint;
  auto writer = MultipartWriter::create();
  if (!writer.ok()) {
    logFailure(log, writer.error(), filePath, "Error initializing form field");
    return std::nullopt;
  }
  writer->createFormFile("asset", posix::baseName(filePath));
  if (Status failed = appendWholeFile(file, filePath, writer->body()); !failed.ok()) {
    logFailure(log, failed.error(), filePath, "Error copying file content for upload");
    return std::nullopt;
  }
  writer->close();

  if (const Result<http::UrlParts>& url = endpoint; !url.ok()) {
    logFailure(log,
               Error::wrap("parse " + text::quote(http::redactPassword(uploadEndpoint)) + ": " + url.error().text(),
                           url.error()),
               filePath, "Error generating upload request");
    return std::nullopt;
  }
  http::Request request;
  request.method = "POST";
  request.url = uploadEndpoint;
  request.headers = {{"Content-Type", writer->formDataContentType()},
                     {"Authorization", "Token " + run.apiKey},
                     {"Accept", "application/json"},
                     {"X-Kestrovan-Cli-Version", run.version}};
  request.body = writer->takeBody();
  return request;
}

}  // namespace kestrovan::upload
