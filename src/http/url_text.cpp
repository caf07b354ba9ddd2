#include "http/url_text.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "text/quote.h"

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

// Where the path begins: after the authority, if there is one ("//host" in a relative reference too).
std::size_t pathStart(std::string_view url) {
  if (const std::optional<Span> span = authority(url)) return span->start + span->size;
  if (url.starts_with("//")) return std::min(url.find_first_of("/?#", 2), url.size());
  if (const std::optional<std::size_t> colon = schemeEnd(url)) return *colon + 1;
  return 0;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The first "%" without two hex digits after it, with what follows it, up to three bytes in all.
std::optional<std::string_view> badEscape(std::string_view part) {
  for (std::size_t at = part.find('%'); at != std::string_view::npos; at = part.find('%', at + 1)) {
    if (at + 2 >= part.size() || !isHexDigit(part[at + 1]) || !isHexDigit(part[at + 2])) return part.substr(at, 3);
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> escapeUrl(std::string_view url) {
  // The fragment is cut off first, then the query, as Go's parser does.
  const std::size_t fragment = std::min(url.find('#'), url.size());
  const std::size_t query = std::min(url.substr(0, fragment).find('?'), fragment);
  for (std::string_view part : {url.substr(0, query), url.substr(fragment)}) {
    if (const std::optional<std::string_view> bad = badEscape(part)) {
      return Error("invalid URL escape " + text::quote(*bad));
    }
  }
  const std::size_t path = pathStart(url);
  std::string escaped(url.substr(0, path));
  for (char c : url.substr(path)) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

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
