#include "logging/answer_object.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <utility>
#include <vector>

#include "json/answer_reader.h"
#include "logging/json_number.h"
#include "logging/json_string.h"
#include "text/utf8.h"

namespace kestrovan::logging {
namespace {

// The bytes of a name as this file encoded it, read back one at a time: members are ordered by
// their names' bytes, which escaping does not keep in order ("<" is written \u003c below the
// top level).
class NameBytes {
 public:
  /// `encoded` starts at the name's opening quote.
  explicit NameBytes(std::string_view encoded) : rest_(encoded.substr(1)) {}

  /// The next byte, or -1 at the closing quote.
  int next() {
    if (pendingAt_ < pending_.size()) return byte(pending_[pendingAt_++]);
    const char c = rest_[0];
    if (c == '"') return -1;
    if (c != '\\') {
      rest_.remove_prefix(1);
      return byte(c);
    }
    const char escaped = rest_[1];
    if (escaped != 'u') {
      rest_.remove_prefix(2);
      return byte(unescaped(escaped));
    }
    unsigned code = 0;
    std::from_chars(rest_.data() + 2, rest_.data() + 6, code, 16);
    rest_.remove_prefix(6);
    pending_.clear();
    text::utf8::append(pending_, static_cast<char32_t>(code));
    pendingAt_ = 1;
    return byte(pending_[0]);
  }

 private:
  static int byte(char c) { return static_cast<unsigned char>(c); }

  static char unescaped(char escaped) {
    switch (escaped) {
      case 'b': return '\b';
      case 't': return '\t';
      case 'n': return '\n';
      case 'f': return '\f';
      case 'r': return '\r';
      default: return escaped;  // \" and \\ stand for themselves
    }
  }

  std::string_view rest_;
  std::string pending_;  // the UTF-8 bytes of a \u escape not yet read
  std::size_t pendingAt_ = 0;
};

// Compares two encoded names as the std::string names they stand for compare.
int compareNames(std::string_view a, std::string_view b) {
  NameBytes left(a);
  NameBytes right(b);
  for (;;) {
    const int l = left.next();
    const int r = right.next();
    if (l != r) return l < r ? -1 : 1;
    if (l < 0) return 0;
  }
}

// Where each member of an encoded object's inside starts and ends: the commas between them are
// the only ones outside strings at the top of it.
std::vector<std::pair<std::size_t, std::size_t>> memberSpans(std::string_view inside) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t start = 0;
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      spans.emplace_back(start, i);
      start = i + 1;
    }
  }
  spans.emplace_back(start, inside.size());
  return spans;
}

// `inside` (an object's members) in byte order of their names, each repeated name by its last
// member.
std::string sortedMembers(std::string_view inside) {
  auto spans = memberSpans(inside);
  const auto name = [&](const std::pair<std::size_t, std::size_t>& span) { return inside.substr(span.first); };
  // Stable, so that the last of equal names is the last member given that name.
  std::stable_sort(spans.begin(), spans.end(),
                   [&](const auto& a, const auto& b) { return compareNames(name(a), name(b)) < 0; });
  std::string sorted;
  sorted.reserve(inside.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (i + 1 < spans.size() && compareNames(name(spans[i]), name(spans[i + 1])) == 0) continue;
    if (!sorted.empty()) sorted += ',';
    sorted.append(inside.substr(spans[i].first, spans[i].second - spans[i].first));
  }
  return sorted;
}

// Encodes the events of an answer into a log line. Objects are written as their members come
// and put in order when they end, only if they came out of order.
class AnswerEncoder final : public json::AnswerEvents {
 public:
  explicit AnswerEncoder(std::string& out) : out_(out) {}

  void null() override {
    beforeValue();
    out_ += "null";
  }
  void boolean(bool value) override {
    beforeValue();
    out_ += value ? "true" : "false";
  }
  void number(double value) override {
    beforeValue();
    if (atTopLevel()) {
      appendPlainNumber(out_, value);
    } else {
      appendStandardNumber(out_, value);
    }
  }
  void string(std::string_view value) override {
    beforeValue();
    appendJsonString(out_, value, rule());
  }
  void startObject() override { open('{', true); }
  void key(std::string_view name) override {
    Frame& frame = frames_.back();
    if (!frame.empty) out_ += ',';
    const std::size_t at = out_.size();
    appendJsonString(out_, name, rule());
    out_ += ':';
    if (!frame.empty && frame.inOrder) {
      frame.inOrder = compareNames(std::string_view(out_).substr(frame.lastNameAt), std::string_view(out_).substr(at)) < 0;
    }
    frame.empty = false;
    frame.lastNameAt = at;
  }
  void endObject() override {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (!frame.inOrder) {
      const std::size_t inside = frame.start + 1;
      out_.replace(inside, out_.size() - inside, sortedMembers(std::string_view(out_).substr(inside)));
    }
    out_ += '}';
  }
  void startArray() override { open('[', false); }
  void endArray() override {
    frames_.pop_back();
    out_ += ']';
  }

 private:
  struct Frame {
    bool object;
    std::size_t start;  // where its bracket stands in the line
    bool empty = true;
    bool inOrder = true;
    std::size_t lastNameAt = 0;
  };

  // The outer object's own names and values take the top-level rule, everything below it the
  // nested one.
  bool atTopLevel() const { return frames_.size() == 1; }
  StringRule rule() const { return atTopLevel() ? StringRule::kTopLevel : StringRule::kNested; }

  // An array's elements are separated here; an object's members by their names.
  void beforeValue() {
    if (frames_.empty() || frames_.back().object) return;
    if (!frames_.back().empty) out_ += ',';
    frames_.back().empty = false;
  }

  void open(char bracket, bool object) {
    beforeValue();
    frames_.push_back(Frame{.object = object, .start = out_.size()});
    out_ += bracket;
  }

  std::string& out_;
  std::vector<Frame> frames_;
};

}  // namespace

void appendAnswerObject(std::string& out, std::string_view answer) {
  AnswerEncoder encoder(out);
  // The caller has read this answer without failure before, so it reads whole again.
  (void)json::readAnswer(answer, encoder);
}

}  // namespace kestrovan::logging
