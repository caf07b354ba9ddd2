/*
 * Maps letter case by plain range checks on A-Z and a-z, so the locale plays no part and the bytes
 * of UTF-8 letters pass through unchanged. The trimming helpers return views into the caller's
 * text, which must outlive them.
 */
#include "text/ascii.h"

namespace kestrovan::text {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

}  // namespace

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerFirstLetter(std::string text) {
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // A lone capital is no acronym, so "A" becomes "a".
  if (!text.empty() && upper(text[0]) && (text.size() == 1 || !upper(text[1]))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string_view trimSpace(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // The character at `first` is not white space, so this trim stops there at the latest.
  return trimRightSpace(text.substr(first));
}

std::string_view trimRightSpace(std::string_view text) {
  const std::size_t last = text.find_last_not_of(kSpace);
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace kestrovan::text
