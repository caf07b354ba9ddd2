#pragma once
// The parts of a URL the client decides on, read with libcurl's own URL parser so
// the tool and libcurl never disagree about a URL.

#include <string>

#include "errors/result.h"

namespace kestrovan::http {

/// Scheme and host of a URL, both in lower case.
struct UrlParts {
  std::string scheme;
  std::string host;
};

/// Splits `url`; any scheme parses, so that an unsupported one can be named in the error.
Result<UrlParts> parseUrl(const std::string& url);

/// The absolute URL a Location value points to, read relative to `base`.
Result<std::string> resolveReference(const std::string& base, const std::string& location);

}  // namespace kestrovan::http
