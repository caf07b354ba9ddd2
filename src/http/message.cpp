/*
 * Looks headers up by name through one comparison that ignores ASCII case.
 */
#include "http/message.h"

#include <algorithm>

#include "text/ascii.h"

namespace kestrovan::http {

const Error ErrBodyUnread("the request body could not be read");

bool sameHeaderName(std::string_view a, std::string_view b) {
  // Passing both ends makes names of different lengths unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return text::lowerAscii(x) == text::lowerAscii(y); });
}

std::optional<std::string> findHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (sameHeaderName(header.name, name)) return header.value;
  }
  return std::nullopt;
}

}  // namespace kestrovan::http
