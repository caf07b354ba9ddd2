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

// A URL or reference cut where a standard parser cuts it: the fragment first, then the query,
// then the scheme and the authority; what is left is the path.
struct Pieces {
  std::string_view scheme;  // with its ":"; empty in a reference without one
  std::optional<std::string_view> authority;
  std::string_view path;
  std::string_view query;     // from its "?"
  std::string_view fragment;  // from its "#"
};

Pieces cut(std::string_view url) {
  Pieces pieces;
  const std::size_t hash = std::min(url.find('#'), url.size());
  pieces.fragment = url.substr(hash);
  std::string_view rest = url.substr(0, hash);
  const std::size_t question = std::min(rest.find('?'), rest.size());
  pieces.query = rest.substr(question);
  rest = rest.substr(0, question);
  if (const std::optional<std::size_t> colon = schemeEnd(rest)) {
    pieces.scheme = rest.substr(0, *colon + 1);
    rest.remove_prefix(*colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    pieces.authority = rest.substr(0, slash);
    rest.remove_prefix(slash);
  }
  pieces.path = rest;
  return pieces;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int hexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0' : (c | 0x20) - 'a' + 10; }

// The first "%" without two hex digits after it, with what follows it, up to three bytes in all.
std::optional<std::string_view> badEscape(std::string_view part) {
  for (std::size_t at = part.find('%'); at != std::string_view::npos; at = part.find('%', at + 1)) {
    if (at + 2 >= part.size() || !isHexDigit(part[at + 1]) || !isHexDigit(part[at + 2])) return part.substr(at, 3);
  }
  return std::nullopt;
}

// The first escape of an ASCII byte in a host, which may escape only non-ASCII bytes and,
// in an IPv6 zone, "%" itself ("%25").
std::optional<std::string_view> asciiEscapeInHost(std::string_view host) {
  for (std::size_t at = host.find('%'); at != std::string_view::npos; at = host.find('%', at + 1)) {
    const std::string_view escape = host.substr(at, 3);
    if (hexValue(escape[1]) < 8 && escape != "%25") return escape;
  }
  return std::nullopt;
}

// Whether `url` holds an ASCII control byte (C0 or DEL), which a standard parser refuses
// anywhere: escaped in the path, a tab or CR LF typed by mistake would reach another URL.
bool hasControlByte(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Whether a host holds a non-ASCII byte, as it is or escaped ("%C3%BC").
bool nonAsciiHost(std::string_view host) {
  for (std::size_t at = 0; at < host.size(); ++at) {
    if ((static_cast<unsigned char>(host[at]) & 0x80U) != 0) return true;
    if (host[at] == '%' && hexValue(host[at + 1]) >= 8) return true;
  }
  return false;
}

bool isUnreserved(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == '~';
}

// Whether a path byte goes out as it is when the path is escaped anew.
bool keptInPath(char c) { return isUnreserved(c) || std::string_view("$&+,/:;=@").find(c) != std::string_view::npos; }

// Whether a path may go out as written: every byte either kept or allowed as written
// (the remaining sub-delimiters, brackets and escapes).
bool validlyEscapedPath(std::string_view path) {
  return std::all_of(path.begin(), path.end(), [](char c) {
    return keptInPath(c) || std::string_view("!'()*[]%").find(c) != std::string_view::npos;
  });
}

std::string percentEscaped(unsigned char c) {
  constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
  return {'%', kUpperHexDigits[c >> 4U], kUpperHexDigits[c & 0xfU]};
}

// The path as a standard parser sends it: as written when that is validly escaped, else
// decoded and escaped anew.
std::string escapedPath(std::string_view path) {
  if (validlyEscapedPath(path)) return std::string(path);
  std::string escaped;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // Escapes were checked before, so two hex digits follow.
    if (c == '%') {
      c = static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
      i += 2;
    }
    if (keptInPath(c)) {
      escaped += c;
    } else {
      escaped += percentEscaped(static_cast<unsigned char>(c));
    }
  }
  return escaped;
}

// libcurl refuses a space anywhere; in the query and fragment it is the one byte escaped.
std::string spacesEscaped(std::string_view part) {
  std::string escaped;
  for (char c : part) {
    if (c == ' ') {
      escaped += "%20";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Where the user information of `stretch` ends (its last "@"), if it has one. Read as a
// standard parser reads it, the authority runs to the first "/", "?" or "#"; but a password that
// holds one of them makes the rest of it look like a path, so an authority with a ":" that starts
// no port and no "@" runs to the stretch's last "@".
std::optional<std::size_t> userInformationEnd(std::string_view stretch) {
  const std::string_view authority = stretch.substr(0, stretch.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) return at;
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view afterColon = authority.substr(colon + 1);
  if (afterColon.find_first_not_of("0123456789") == std::string_view::npos) return std::nullopt;
  const std::size_t last = stretch.rfind('@');
  return last == std::string_view::npos ? std::nullopt : std::optional(last);
}

// Masks the password in one stretch of a word, where user information may begin at its start.
void redactUserInformation(std::string_view stretch, std::string& out) {
  const std::optional<std::size_t> at = userInformationEnd(stretch);
  const std::size_t colon = at ? stretch.substr(0, *at).find(':') : std::string_view::npos;
  if (colon == std::string_view::npos) {
    out += stretch;
    return;
  }
  out += stretch.substr(0, colon + 1);
  out += "***";
  out += stretch.substr(*at);
}

}  // namespace

Result<std::string> escapeUrl(std::string_view url) {
  if (hasControlByte(url)) return Error("net/url: invalid control character in URL");
  const Pieces pieces = cut(url);
  for (std::string_view part :
       {url.substr(0, url.size() - pieces.fragment.size() - pieces.query.size()), pieces.fragment}) {
    if (const std::optional<std::string_view> bad = badEscape(part)) {
      return Error("invalid URL escape " + text::quote(*bad));
    }
  }
  std::string escaped(pieces.scheme);
  if (pieces.authority) {
    escaped += "//";
    std::string_view host = *pieces.authority;
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
      // libcurl would end the user information at its first "@".
      for (char c : host.substr(0, at)) {
        if (c == '@') {
          escaped += "%40";
        } else {
          escaped += c;
        }
      }
      escaped += '@';
      host.remove_prefix(at + 1);
    }
    if (const std::optional<std::string_view> bad = asciiEscapeInHost(host)) {
      return Error("invalid URL escape " + text::quote(*bad));
    }
    // One build's libcurl would send such a name as raw UTF-8, the other's convert it only in
    // a UTF-8 locale and refuse it in any other: every build refuses it, saying what to write.
    if (nonAsciiHost(host)) {
      return Error("non-ASCII host " + text::quote(host) + ": write the name in its ASCII (xn--) form");
    }
    escaped += host;
  }
  escaped += escapedPath(pieces.path);
  escaped += spacesEscaped(pieces.query);
  escaped += spacesEscaped(pieces.fragment);
  return escaped;
}

Status requireHost(std::string_view url) {
  const Pieces pieces = cut(url);
  if (pieces.scheme.empty()) return Status::success();
  const Error noHost("http: no Host in request URL");
  if (!pieces.authority) return noHost;
  std::string_view host = *pieces.authority;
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

std::string redactPassword(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (isSpace(text[i])) {
      out += text[i++];
      continue;
    }
    const std::size_t wordEnd =
        std::min(static_cast<std::size_t>(
                     std::find_if(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), isSpace) - text.begin()),
                 text.size());
    // Each URL in the word is read on its own.
    while (i < wordEnd) {
      const std::size_t next = std::min(text.substr(0, wordEnd).find("://", i), wordEnd);
      redactUserInformation(text.substr(i, next - i), out);
      const std::size_t resume = std::min(next + 3, wordEnd);
      out += text.substr(next, resume - next);
      i = resume;
    }
  }
  return out;
}

}  // namespace kestrovan::http
