#pragma once
// The three members of a service answer that the upload reads, taken from the answer's events
// without a tree of the rest (which would cost many times the answer's size).

#include <optional>
#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::upload {

/// The answer's "error", "detail" and "cached_asset_url", each where its value is a string. A
/// member of another type counts as absent; a repeated member counts by its last value.
struct AnswerMembers {
  std::optional<std::string> error;
  std::optional<std::string> detail;
  std::optional<std::string> cachedAssetUrl;
};

/// The members of `answer`, which must be a JSON object or null (json::readAnswer's rules).
Result<AnswerMembers> readAnswerMembers(std::string_view answer);

}  // namespace kestrovan::upload
