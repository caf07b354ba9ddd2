#include "upload/upload_asset.h"

#include <fcntl.h>

#include <cerrno>

#include "upload/response.h"
#include "upload/retry.h"
#include "posix/unique_handle.h"
#include "logging/logger.h"

namespace kestrovan::upload {

std::optional<std::string> uploadAsset(const std::string& apiKey, const std::string& uploadEndpoint,
                                       const std::string& version, const std::string& filePath) {
  const auto& log = logging::Get();
  // Declared first, so it is closed last: after the answer has been read.
  const posix::UniqueFd file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    log.err(Error::fromErrno("open", filePath, errno)).str("filepath", filePath).send("Error occurred while opening file");
    return std::nullopt;
  }
  std::optional<Result<http::Response>> fetched = retryableFetch(file.get(), filePath, uploadEndpoint, apiKey, version);
  if (!fetched) return std::nullopt;
  if (!fetched->ok()) {
    log.err(fetched->error()).str("filepath", filePath).send("Error requesting asset upload");
    return std::nullopt;
  }
  const http::Response& response = fetched->value();
  if (response.bodyError) {
    log.err(*response.bodyError).str("filepath", filePath).send("Error reading post response");
    return std::nullopt;
  }
  return handleUploadResponse(response.body, filePath);
}

}  // namespace kestrovan::upload
