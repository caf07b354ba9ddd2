/*
 * Checks header names and values byte by byte; checkHeaders applies both tests to each header in
 * turn and stops at the first that fails.
 */
#include "http/header_check.h"

#include <algorithm>
#include <string>

#include "text/quote.h"

namespace kestrovan::http {

bool isValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20; the
    // cast keeps such bytes valid.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

bool isValidHeaderName(std::string_view name) {
  static constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenSymbols.find(c) != std::string_view::npos;
  });
}

Status checkHeaders(const std::vector<Header>& headers) {
  for (const Header& header : headers) {
    if (!isValidHeaderName(header.name)) return Error("invalid header field name " + text::quote(header.name));
    // The error names the header but leaves out its value, which may be a credential.
    if (!isValidHeaderValue(header.value)) return Error("invalid header field value for " + text::quote(header.name));
  }
  return Status::success();
}

}  // namespace kestrovan::http
