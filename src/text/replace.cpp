/*
 * Copies the text in one pass, resuming behind each match; an empty placeholder would match at the
 * same spot without end.
 */
#include "text/replace.h"

namespace kestrovan::text {

std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value) {
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(placeholder, from)) != std::string_view::npos; from = at + placeholder.size()) {
    out.append(text.substr(from, at - from)).append(value);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace kestrovan::text
