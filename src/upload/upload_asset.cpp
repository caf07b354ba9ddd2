/*
 * Takes one file from opening to its cached URL: the descriptor goes to the retrying fetch, and
 * the body that comes back is read for the result. The HTTP status is not examined here, so an
 * answer still failing after the last attempt is judged by its body.
 */
#include "upload/upload_asset.h"

#include <utility>

#include "logging/logger.h"
#include "posix/open_regular.h"
#include "upload/response.h"
#include "upload/retry.h"

namespace kestrovan::upload {

std::optional<std::string> uploadAsset(const std::string& apiKey, const std::string& uploadEndpoint,
                                       const std::string& version, const std::string& filePath,
                                       const posix::FileId& checked, std::chrono::nanoseconds attemptTimeout,
                                       const Sharing& sharing) {
  const auto& log = logging::Get();
  // Declared first, so it is closed last: after the answer has been read.
  const Result<posix::RegularFile> file = posix::openCheckedFile(filePath, checked);
  if (!file) {
    log.err(file.error()).str("filepath", filePath).send("Error occurred while opening file");
    return std::nullopt;
  }
  Result<http::Response> fetched =
      retryableFetch(file->fd.get(), filePath, uploadEndpoint, apiKey, version, attemptTimeout, sharing);
  if (!fetched) {
    // This error marks a failure that already has its log line; logging it again would report the
    // file twice.
    if (!fetched.error().is(ErrAlreadyLogged)) {
      log.err(fetched.error()).str("filepath", filePath).send("Error requesting asset upload");
    }
    return std::nullopt;
  }
  http::Response& response = *fetched;
  // Tested before the body is parsed, so that the log names the read error and not a parse error
  // caused by it.
  if (response.bodyError) {
    log.err(*response.bodyError).str("filepath", filePath).send("Error reading post response");
    return std::nullopt;
  }
  return handleUploadResponse(std::move(response.body), filePath);
}

}  // namespace kestrovan::upload
