#include "discovery/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "posix/unique_handle.h"
#include "temp_dir.h"

namespace kestrovan::discovery {
namespace {

namespace fs = std::filesystem;

/// One entry of every type the walk tells apart, in `tmp`'s folder "dir".
struct Kinds {
  std::string dir;
  struct Made {
    std::string name;
    mode_t type;
  };
  std::vector<Made> made;
};

Kinds makeOneOfEachKind(const kestrovan::testing::TempDir& tmp) {
  Kinds kinds{tmp.mkdir("dir"), {}};
  const auto at = [&](const std::string& name) { return kinds.dir + "/" + name; };
  tmp.write("dir/font.ttf", testing::trueTypeBytes());
  tmp.mkdir("dir/sub");
  fs::create_symlink("font.ttf", at("link-to-file.ttf"));
  fs::create_directory_symlink("sub", at("link-to-dir"));
  fs::create_symlink("nowhere", at("dangling.ttf"));
  EXPECT_EQ(::mkfifo(at("fifo.ttf").c_str(), 0644), 0);
  EXPECT_EQ(::mknod(at("socket.ttf").c_str(), S_IFSOCK | 0644, 0), 0);
  kinds.made = {{"font.ttf", S_IFREG},    {"sub", S_IFDIR},          {"link-to-file.ttf", S_IFLNK},
                {"link-to-dir", S_IFLNK}, {"dangling.ttf", S_IFLNK}, {"fifo.ttf", S_IFIFO},
                {"socket.ttf", S_IFSOCK}};
  return kinds;
}

// Where a file system's listing gives no type (DT_UNKNOWN), the entry's own status is taken.
// No file system here lists DT_UNKNOWN (ext4 and tmpfs always give a type), so the fallback
// is called as the listing calls it, on real entries of every kind.
TEST(TypeFromStatusTest, EachKindAsItsOwnStatusSaysLinksNotFollowed) {
  kestrovan::testing::TempDir tmp;
  const Kinds kinds = makeOneOfEachKind(tmp);
  const posix::UniqueFd dirFd(::open(kinds.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd);
  for (const Kinds::Made& made : kinds.made) {
    const Result<std::optional<mode_t>> type = typeFromStatus(dirFd.get(), made.name, "shown/" + made.name);
    ASSERT_TRUE(type.ok()) << made.name << ": " << type.error().text();
    ASSERT_TRUE(type->has_value()) << made.name;
    EXPECT_EQ(**type, made.type) << made.name;
  }
  const Result<std::optional<mode_t>> gone = typeFromStatus(dirFd.get(), "gone.ttf", "shown/gone.ttf");
  ASSERT_TRUE(gone.ok()) << gone.error().text();
  EXPECT_FALSE(gone->has_value());
}

TEST(ReadListingTest, EveryEntryInListingOrderWithTheTypeOfItsOwnStatus) {
  kestrovan::testing::TempDir tmp;
  const Kinds kinds = makeOneOfEachKind(tmp);
  const posix::UniqueDir dir(::opendir(kinds.dir.c_str()));
  ASSERT_TRUE(dir);
  const Result<std::vector<ListedEntry>> listed = readListing(dir.get(), kinds.dir);
  ASSERT_TRUE(listed.ok()) << listed.error().text();

  std::vector<std::string> names;
  for (const ListedEntry& entry : *listed) {
    names.push_back(entry.name);
    struct stat status {};
    ASSERT_EQ(::lstat((kinds.dir + "/" + entry.name).c_str(), &status), 0) << entry.name;
    EXPECT_EQ(entry.type, status.st_mode & S_IFMT) << entry.name;
  }
  EXPECT_EQ(names, testing::listingOrder(kinds.dir));
  EXPECT_EQ(names.size(), kinds.made.size());
}

}  // namespace
}  // namespace kestrovan::discovery
