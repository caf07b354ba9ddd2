/*
 * Splits a command's words into flag settings and positional arguments in a single pass. run()
 * sends each word to the long or the short form parser, and both may advance the shared cursor to
 * take the following word as a value. Values go straight into the shared Flag objects, so flags
 * set before a failing word keep their new values.
 */
#include "cli/flag_parse.h"

#include <string_view>

#include "text/quote.h"

namespace kestrovan::cli {
namespace {

// Walks the words once; `next` is the index of the first word not yet consumed.
class Parser {
 public:
  // Both arguments are held by reference and must outlive the parser.
  Parser(const FlagSet& flags, const std::vector<std::string>& words) : flags_(flags), words_(words) {}

  Result<std::vector<std::string>> run() {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_++];
      if (word.size() < 2 || word[0] != '-') {
        positional_.push_back(word);
        continue;
      }
      if (word == "--") {
        // The cursor is already past the "--", so the marker itself is dropped and the rest is
        // copied unread.
        positional_.insert(positional_.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_), words_.end());
        break;
      }
      // Any other word of two or more characters starting with a dash is a flag, so "-1" is looked
      // up as shorthand '1' and not taken as a number.
      Status status = word[1] == '-' ? parseLong(word) : parseShortCluster(word);
      if (!status.ok()) return status.error();
    }
    return std::move(positional_);
  }

 private:
  Status parseLong(const std::string& word) {
    std::string_view name = std::string_view(word).substr(2);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Error("bad flag syntax: " + word);
    // The first '=' splits the word: "--a=b=c" gives the name "a" and the value "b=c". `hasValue`
    // is kept apart from the value so that "--a=" sets an empty value instead of taking the next
    // word.
    const std::size_t eq = name.find('=');
    const bool hasValue = eq != std::string_view::npos;
    std::string_view value;
    if (hasValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const std::shared_ptr<Flag> flag = flags_.lookup(name);
    if (!flag) return Error("unknown flag: --" + std::string(name));
    if (!hasValue) {
      // A boolean never takes the next word: "--v false" sets v to true and leaves "false"
      // positional. Other kinds take whatever follows, even a word that starts with a dash.
      if (!flag->impliedValue().empty()) {
        value = flag->impliedValue();
      } else if (next_ < words_.size()) {
        value = words_[next_++];
      } else {
        return Error("flag needs an argument: " + word);
      }
    }
    return flag->set(value);
  }

  // "-abc" may hold several shorthands; a value-taking one ends the cluster by taking the rest.
  Status parseShortCluster(const std::string& word) {
    std::string_view shorthands = std::string_view(word).substr(1);
    // With boolean v and int n, "-vn5" first sets v to "true" and leaves "n5"; n then takes "5"
    // and clears `rest`, which ends the loop. "-n=5" also gives "5", without the '='.
    while (!shorthands.empty()) {
      const char c = shorthands[0];
      const std::shared_ptr<Flag> flag = flags_.lookupShorthand(c);
      if (!flag) {
        // The cast keeps bytes above 127 from turning negative where char is signed. The text
        // quotes what is left of the cluster, so "-vz" with z unknown reports "-z".
        return Error("unknown shorthand flag: " + text::quoteRune(static_cast<unsigned char>(c)) + " in -" +
                     std::string(shorthands));
      }
      std::string_view value;
      std::string_view rest = shorthands.substr(1);
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        value = shorthands.substr(2);
        rest = {};
      } else if (!flag->impliedValue().empty()) {
        value = flag->impliedValue();
      } else if (shorthands.size() > 1) {
        value = shorthands.substr(1);
        rest = {};
      } else if (next_ < words_.size()) {
        value = words_[next_++];
      } else {
        return Error("flag needs an argument: " + text::quoteRune(static_cast<unsigned char>(c)) + " in -" +
                     std::string(shorthands));
      }
      if (Status status = flag->set(value); !status.ok()) return status;
      shorthands = rest;
    }
    return Status::success();
  }

  const FlagSet& flags_;
  const std::vector<std::string>& words_;
  std::size_t next_ = 0;
  std::vector<std::string> positional_;
};

}  // namespace

Result<std::vector<std::string>> parseFlags(const FlagSet& flags, const std::vector<std::string>& words) {
  return Parser(flags, words).run();
}

}  // namespace kestrovan::cli
