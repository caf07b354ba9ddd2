#include "upload/response.h"

#include "logging/answer_object.h"
#include "logging/logger.h"
#include "upload/answer_members.h"

namespace kestrovan::upload {
namespace {

// What a log line holds besides the answer: its other fields, the time and the message.
constexpr std::size_t kLineRoom = 4096;

}  // namespace

std::optional<std::string> handleUploadResponse(std::string body, std::string_view filePath,
                                                const logging::Logger& log) {
  auto members = readAnswerMembers(body);
  if (!members.ok()) {
    log.err(members.error())
        .reserve(body.size() + kLineRoom)
        .str("filepath", filePath)
        .str("response_body", body)
        .send("Error unmarshalling post response");
    return std::nullopt;
  }
  for (std::optional<std::string>* message : {&members->error, &members->detail}) {
    if (*message) {
      log.error().str("filepath", filePath).str("response_error", **message).send("Error in upload request");
      return std::nullopt;
    }
  }
  if (members->cachedAssetUrl) return std::move(members->cachedAssetUrl);
  // The answer is encoded from its text straight into the line, about as long as the answer;
  // twice that covers most escapes.
  log.error()
      .reserve(2 * body.size() + kLineRoom)
      .objectInPlace("response_body", [&](std::string& line) { logging::appendAnswerObject(line, body); })
      .str("filepath", filePath)
      .send("Response body missing expected field 'error' or 'cached_asset_url'");
  return std::nullopt;
}

}  // namespace kestrovan::upload
