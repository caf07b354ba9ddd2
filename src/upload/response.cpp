#include "upload/response.h"

#include "json/json_decode.h"
#include "logging/logger.h"
#include "logging/nested_object.h"

namespace kestrovan::upload {
namespace {

// What a log line holds besides the answer: its other fields, the time and the message.
constexpr std::size_t kLineRoom = 4096;

const std::string* stringMember(const json::JsonObject& object, const std::string& name) {
  auto it = object.find(name);
  if (it == object.end() || !it->second.isString()) return nullptr;
  return &it->second.asString();
}

}  // namespace

std::optional<std::string> handleUploadResponse(std::string body, std::string_view filePath) {
  const auto& log = logging::Get();
  auto decoded = json::decodeJsonObject(body);
  if (!decoded.ok()) {
    log.err(decoded.error())
        .reserve(body.size() + kLineRoom)
        .str("filepath", filePath)
        .str("response_body", body)
        .send("Error unmarshalling post response");
    return std::nullopt;
  }
  // Only the decoded members are logged from here on: the body goes, so that an answer of
  // hundreds of megabytes is held once in its members and once in the log line. The line
  // quoting them is about as long as the answer; twice that covers most escapes.
  const std::size_t lineRoom = 2 * body.size() + kLineRoom;
  std::string().swap(body);
  const json::JsonObject& bodyMap = *decoded;
  for (const char* name : {"error", "detail"}) {
    if (const std::string* message = stringMember(bodyMap, name)) {
      log.error().str("filepath", filePath).str("response_error", *message).send("Error in upload request");
      return std::nullopt;
    }
  }
  if (const std::string* cachedAssetURL = stringMember(bodyMap, "cached_asset_url")) return *cachedAssetURL;
  log.error()
      .reserve(lineRoom)
      .objectInPlace("response_body", [&](std::string& line) { logging::appendNestedObject(line, bodyMap); })
      .str("filepath", filePath)
      .send("Response body missing expected field 'error' or 'cached_asset_url'");
  return std::nullopt;
}

}  // namespace kestrovan::upload
