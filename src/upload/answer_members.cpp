#include "upload/answer_members.h"

#include <cstddef>
#include <utility>

#include "json/answer_reader.h"

namespace kestrovan::upload {
namespace {

// Keeps the outer object's three members; every other value passes by.
class MemberPicker final : public json::AnswerEvents {
 public:
  AnswerMembers members;

  void null() override { take(std::nullopt); }
  void boolean(bool) override { take(std::nullopt); }
  void number(double) override { take(std::nullopt); }
  void string(std::string_view value) override { take(value); }
  void startObject() override { open(); }
  void key(std::string_view name) override {
    if (depth_ == 1) pending_ = slotFor(name);
  }
  void endObject() override { --depth_; }
  void startArray() override { open(); }
  void endArray() override { --depth_; }

 private:
  std::optional<std::string>* slotFor(std::string_view name) {
    if (name == "error") return &members.error;
    if (name == "detail") return &members.detail;
    if (name == "cached_asset_url") return &members.cachedAssetUrl;
    return nullptr;
  }

  // A value of the outer object: its member's slot, if any, takes it (nothing for a
  // value that is no string).
  void take(std::optional<std::string_view> value) {
    if (depth_ != 1 || pending_ == nullptr) return;
    *pending_ = value ? std::optional<std::string>(*value) : std::nullopt;
    pending_ = nullptr;
  }

  void open() {
    take(std::nullopt);  // an object or array as a member's value counts as no string
    ++depth_;
  }

  std::size_t depth_ = 0;
  std::optional<std::string>* pending_ = nullptr;
};

}  // namespace

Result<AnswerMembers> readAnswerMembers(std::string_view answer) {
  MemberPicker picker;
  if (Status read = json::readAnswer(answer, picker); !read.ok()) return read.error();
  return std::move(picker.members);
}

}  // namespace kestrovan::upload
