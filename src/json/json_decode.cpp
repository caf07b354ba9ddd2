#include "json/json_decode.h"

#include <utility>
#include <variant>
#include <vector>

namespace kestrovan::json {
namespace {

// Builds the tree of an object answer from its events.
class TreeBuilder final : public AnswerEvents {
 public:
  JsonObject result;

  void null() override { add(JsonValue(nullptr)); }
  void boolean(bool value) override { add(JsonValue(value)); }
  void number(double value) override { add(JsonValue(value)); }
  void string(std::string_view value) override { add(JsonValue(std::string(value))); }
  // Made in place: GCC 12 under ThreadSanitizer takes the move of a temporary's variant for a
  // read of uninitialised memory.
  void startObject() override { open_.emplace_back().container.emplace<JsonObject>(); }
  void key(std::string_view name) override { open_.back().pendingKey = name; }
  void endObject() override { close(); }
  void startArray() override { open_.emplace_back().container.emplace<JsonArray>(); }
  void endArray() override { close(); }

 private:
  struct Open {
    std::variant<JsonObject, JsonArray> container;
    std::string pendingKey;
  };

  void add(JsonValue value) {
    Open& top = open_.back();
    if (auto* object = std::get_if<JsonObject>(&top.container)) {
      // Assignment, not insertion: a repeated member keeps its last value.
      (*object)[top.pendingKey] = std::move(value);
    } else {
      std::get<JsonArray>(top.container).push_back(std::move(value));
    }
  }

  void close() {
    Open done = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) {
      result = std::get<JsonObject>(std::move(done.container));
      return;
    }
    std::visit([this](auto& container) { add(JsonValue(std::move(container))); }, done.container);
  }

  std::vector<Open> open_;
};

}  // namespace

Result<JsonObject> decodeJsonObject(std::string_view body) {
  TreeBuilder builder;
  if (Status read = readAnswer(body, builder); !read.ok()) return read.error();
  return std::move(builder.result);
}

}  // namespace kestrovan::json
