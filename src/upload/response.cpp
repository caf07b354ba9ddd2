#include "upload/response.h"

#include "json/json_decode.h"
#include "logging/logger.h"

namespace kestrovan::upload {
namespace {

const std::string* stringMember(const json::JsonObject& object, const std::string& name) {
  auto it = object.find(name);
  if (it == object.end() || !it->second.isString()) return nullptr;
  return &it->second.asString();
}

}  // namespace

std::optional<std::string> handleUploadResponse(std::string_view body, std::string_view filePath) {
  const auto& log = logging::Get();
  auto decoded = json::decodeJsonObject(body);
  if (!decoded.ok()) {
    log.err(decoded.error())
        .str("filepath", filePath)
        .str("response_body", body)
        .send("Error unmarshalling post response");
    return std::nullopt;
  }
  const json::JsonObject& bodyMap = *decoded;
  for (const char* name : {"error", "detail"}) {
    if (const std::string* message = stringMember(bodyMap, name)) {
      log.error().str("filepath", filePath).str("response_error", *message).send("Error in upload request");
      return std::nullopt;
    }
  }
  if (const std::string* cachedAssetURL = stringMember(bodyMap, "cached_asset_url")) return *cachedAssetURL;
  log.error()
      .object("response_body", logging::makeNestedObject(bodyMap))
      .str("filepath", filePath)
      .send("Response body missing expected field 'error' or 'cached_asset_url'");
  return std::nullopt;
}

}  // namespace kestrovan::upload
