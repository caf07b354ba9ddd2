#pragma once
// Reads a service answer as a stream of events, so that a caller keeps only what it needs of
// an answer of tens of megabytes instead of a tree of the whole document (which costs about
// thirty times the text for an array of small numbers).

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::json {

/// How deeply an answer may nest objects and arrays, the outer object counting as one. A
/// tree built from it is copied, encoded and destroyed by recursion once per level: without a
/// bound, an answer of a million "[" overflows the stack. A thousand levels fit with room to
/// spare even in a debug build with AddressSanitizer (which overflows near five thousand).
inline constexpr std::size_t kMaxAnswerDepth = 1000;

/// What an answer reads as, event by event, in the answer's order. Strings are whole and
/// decoded, valid only during the call (a long one is a view into the answer, never copied);
/// numbers are doubles ("-0" keeps its sign).
class AnswerEvents {
 public:
  virtual ~AnswerEvents() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void number(double value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void startObject() = 0;
  /// The name of the member whose value comes next.
  virtual void key(std::string_view name) = 0;
  virtual void endObject() = 0;
  virtual void startArray() = 0;
  virtual void endArray() = 0;
};

/// Reads `answer`, which must be one JSON object or null, into `events`; null reads as an
/// empty object. Bytes that are not UTF-8 inside strings, like escapes of half a surrogate
/// pair, read as U+FFFD instead of failing the whole answer. A byte order mark before the
/// value fails, as only white space may surround it; nesting deeper than kMaxAnswerDepth fails
/// with "exceeded max depth"; any other value fails with "cannot unmarshal KIND into an
/// object" (array, string, number, bool). Events may have been delivered before a failure.
Status readAnswer(std::string_view answer, AnswerEvents& events);

/// `text` with every byte that does not begin a well-formed UTF-8 sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace kestrovan::json
