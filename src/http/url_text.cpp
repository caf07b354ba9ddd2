#include "http/url_text.h"

#include <cctype>
#include <optional>

namespace kestrovan::http {
namespace {

// Where the scheme's ":" stands, if `url` begins with a scheme (a letter, then letters,
// digits, "+", "-" or ".").
std::optional<std::size_t> schemeEnd(std::string_view url) {
  if (url.empty() || std::isalpha(static_cast<unsigned char>(url[0])) == 0) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == ':') return i;
    if (std::isalnum(c) == 0 && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// The authority ("user:password@host:port") as an offset and length, if `url` has one.
struct Span {
  std::size_t start;
  std::size_t size;
};
std::optional<Span> authority(std::string_view url) {
  const std::optional<std::size_t> colon = schemeEnd(url);
  if (!colon || url.substr(*colon + 1, 2) != "//") return std::nullopt;
  const std::size_t start = *colon + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  return Span{start, (end == std::string_view::npos ? url.size() : end) - start};
}

}  // namespace

Status requireHost(std::string_view url) {
  if (!schemeEnd(url)) return Status::success();
  const Error noHost("http: no Host in request URL");
  const std::optional<Span> span = authority(url);
  if (!span) return noHost;
  std::string_view host = url.substr(span->start, span->size);
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  // An IPv6 literal holds colons of its own; otherwise a colon starts the port.
  if (host.starts_with('[')) {
    host = host.substr(1, host.find(']') - 1);
  } else if (const std::size_t portColon = host.rfind(':'); portColon != std::string_view::npos) {
    host = host.substr(0, portColon);
  }
  if (host.empty()) return noHost;
  return Status::success();
}

std::string redactPassword(std::string_view url) {
  std::string out(url);
  const std::optional<Span> span = authority(url);
  if (!span) return out;
  const std::string_view authorityText = url.substr(span->start, span->size);
  const std::size_t at = authorityText.rfind('@');
  if (at == std::string_view::npos) return out;
  const std::size_t colon = authorityText.substr(0, at).find(':');
  if (colon == std::string_view::npos) return out;
  out.replace(span->start + colon + 1, at - colon - 1, "***");
  return out;
}

}  // namespace kestrovan::http
