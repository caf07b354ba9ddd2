#include "http/url.h"

#include "http/curl_global.h"
#include "http/curl_handles.h"
#include "http/url_text.h"
#include "text/ascii.h"

namespace kestrovan::http {
namespace {

constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

Error urlError(CURLUcode code) { return Error(text::lowerFirstLetter(curl_url_strerror(code))); }

// An absent part (a file: URL has no host) reads as empty.
std::string getPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
  CurlString owned(raw);
  return owned.get();
}

}  // namespace

Result<UrlParts> parseUrl(const std::string& url) {
  Result<std::string> escaped = escapeUrl(url);
  if (!escaped) return escaped.error();
  ensureCurlInitialised();
  UrlHandle handle(curl_url());
  if (!handle) return Error("out of memory");
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, escaped->c_str(), kParseFlags); code != CURLUE_OK) {
    return urlError(code);
  }
  return UrlParts{.scheme = text::lowerAscii(getPart(handle.get(), CURLUPART_SCHEME)),
                  .host = text::lowerAscii(getPart(handle.get(), CURLUPART_HOST)),
                  .port = getPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT),
                  .url = std::move(*escaped)};
}

Result<std::string> resolveReference(const std::string& base, const std::string& location) {
  Result<std::string> escaped = escapeUrl(location);
  if (!escaped) return escaped.error();
  ensureCurlInitialised();
  UrlHandle handle(curl_url());
  if (!handle) return Error("out of memory");
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), kParseFlags); code != CURLUE_OK) {
    return urlError(code);
  }
  // Setting a URL on a handle that holds one reads it relative to the one it holds.
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, escaped->c_str(), kParseFlags); code != CURLUE_OK) {
    return urlError(code);
  }
  char* raw = nullptr;
  if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &raw, 0); code != CURLUE_OK) return urlError(code);
  CurlString owned(raw);
  return std::string(owned.get());
}

}  // namespace kestrovan::http
