/*
 * Builds one POST whose multipart body comes in three pieces: the text before the file's bytes, an
 * open descriptor with its size, and the closing text. The writer is therefore drained twice, once
 * after the part's head and once after the closing boundary. Each failure is logged with the
 * file's path and gives nullopt, so the caller only has to test for a value.
 */
#include "upload/request.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "http/url.h"
#include "http/url_text.h"
#include "logging/logger.h"
#include "posix/path.h"
#include "text/quote.h"
#include "upload/multipart.h"

namespace kestrovan::upload {
namespace {

// The file's size now: the attempt sends it as it is at its start, and fails if it changes meanwhile.
Result<std::uint64_t> sizeNow(int file, const std::string& filePath) {
  struct stat status {};
  // errno is read in the same statement, before another call can overwrite it.
  if (::fstat(file, &status) != 0) return Error::fromErrno("read", filePath, errno);
  return static_cast<std::uint64_t>(status.st_size);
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
  const Result<std::uint64_t> size = sizeNow(file, filePath);
  if (!size) {
    logFailure(log, size.error(), filePath, "Error copying file content for upload");
    return std::nullopt;
  }
  writer->createFormFile("asset", posix::baseName(filePath));
  // The file's bytes go between the part's head and the closing boundary, read as they are sent.
  std::string head = writer->takeBody();
  // Closing must follow the first takeBody(): done earlier, the final boundary would sit in the
  // head, ahead of the file's bytes, and bodyEnd would be empty.
  writer->close();

  // The parse result is only checked here; the request carries the endpoint's original text.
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
  request.body = std::move(head);
  request.file = http::FileContent{.fd = file, .size = *size, .path = filePath};
  request.bodyEnd = writer->takeBody();
  return request;
}

}  // namespace kestrovan::upload
