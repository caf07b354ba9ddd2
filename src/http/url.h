#pragma once
// The parts of a URL the client decides on, read with libcurl's own URL parser so
// the tool and libcurl never disagree about a URL.

#include <string>

#include "errors/result.h"

namespace kestrovan::http {

/// Scheme and host of a URL, both in lower case, its port and the URL as it is sent.
struct UrlParts {
  std::string scheme;
  std::string host;
  /// The port written, else the scheme's ("443"); empty for a scheme libcurl does not know.
  std::string port = {};
  /// The URL with its spaces escaped (escapeUrl).
  std::string url = {};
};

/// Splits `url`; any scheme parses, so that an unsupported one can be named in the error. An
/// invalid percent-escape fails as escapeUrl says.
Result<UrlParts> parseUrl(const std::string& url);

/// The absolute URL a Location value points to, read relative to `base`, escaped as escapeUrl says.
Result<std::string> resolveReference(const std::string& base, const std::string& location);

}  // namespace kestrovan::http
