/*
 * Exercises the font check against real files: the accepted type names, the judgement by content,
 * and the log events for files that cannot be opened or read. Standard output is captured around
 * the calls, because the log goes there, and its text is compared exactly once the times are
 * masked. Content that is no font leaves both font and unreadable unset and logs nothing, while a
 * failed open or read sets unreadable and logs one event. The last test repeats this through a
 * directory descriptor, where a missing entry gives no result at all.
 */
#include "discovery/font_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

#include "fixture.h"
#include "posix/unique_handle.h"
#include "stdout_capture.h"
#include "temp_dir.h"

namespace kestrovan::discovery {
namespace {

using namespace std::string_literals;

// Matching is exact: aliases, a capital letter, a trailing space and the empty string are refused.
TEST(IsValidFontMIMETypeTest, OnlyTheFourPrimaryNames) {
  for (const char* name : {"font/ttf", "font/otf", "font/woff", "font/woff2"}) {
    EXPECT_TRUE(isValidFontMIMEType(name)) << name;
  }
  for (const char* name : {"font/sfnt", "application/x-font-ttf", "application/font-sfnt", "Font/ttf", "font/ttf ",
                           "font/collection", "application/vnd.ms-fontobject", ""}) {
    EXPECT_FALSE(isValidFontMIMEType(name)) << name;
  }
}

struct FileCase {
  const char* name;
  std::string content;
  bool font;
};

TEST(IsValidContentTypeTest, JudgesByContentAloneAndLogsNothing) {
  // The s suffix keeps all four bytes; as a C string the literal would end at its leading zero.
  const std::string kTrueType = "\0\x01\0\0"s;
  std::string woffTar = testing::woffBytes();
  woffTar.resize(512, '\0');
  // The tar format has its magic at offset 257 of a 512-byte header, so this content carries two
  // signatures, wOFF at the start and ustar further in. The table expects the tar one to win.
  woffTar.replace(257, 5, "ustar");
  std::string longWoff2 = testing::woff2Bytes();
  longWoff2.resize(10000, '\x7f');

  // A rival format's mark behind the first bytes makes the content no font: Standard Jet DB and
  // ftyp at offset 4, LP at offset 34. Four bytes suffice for TrueType and wOFF, but three do not,
  // and OTTO needs more after it than its four letters.
  const FileCase cases[] = {
      {"x.ttf", "this is text, whatever the name says\n", false},
      {"x.bin", testing::woff2Bytes(), true},
      {"empty.ttf", "", false},
      {"three.ttf", "\0\x01\0"s, false},
      {"exact.ttf", kTrueType, true},
      {"exact.woff", "wOFF", true},
      {"otto.otf", "OTTO", false},
      {"font.otf", testing::openTypeBytes(), true},
      {"jet.ttf", kTrueType + "Standard Jet DB" + std::string(16, '\0'), false},
      {"collection.ttc", "ttcf\0\x01\0\0"s + std::string(56, '\0'), false},
      {"embedded.eot", std::string(34, '\x01') + "LP" + std::string(64, '\0'), false},
      {"apple.ttf", "true\0\x0c\0\x80"s + std::string(64, '\0'), false},
      {"tarred.woff", woffTar, false},
      {"media.ttf", kTrueType + "ftypisom" + std::string(32, '\0'), false},
      {"long.woff2", longWoff2, true},
  };
  // Spelled out from kestrovan, since plain testing here means kestrovan::discovery::testing from
  // fixture.h.
  kestrovan::testing::TempDir tmp;
  for (const FileCase& c : cases) {
    const std::string path = tmp.write(c.name, c.content);
    bool font = false;
    std::string logged;
    {
      kestrovan::testing::StdoutCapture capture;
      font = inspectFont(path).font.has_value();
      // Taken before the expectations, whose failure messages also go to standard output and would
      // mix with the log.
      logged = capture.take();
    }
    EXPECT_EQ(font, c.font) << c.name;
    EXPECT_EQ(logged, "") << c.name;
  }
}

/// What checking `path` logged, times masked; the check itself must find the file unreadable.
std::string checkAndCaptureLog(const std::string& path) {
  Inspection inspection;
  std::string logged;
  {
    kestrovan::testing::StdoutCapture capture;
    inspection = inspectFont(path);
    logged = capture.take();
  }
  EXPECT_FALSE(inspection.font) << path;
  EXPECT_TRUE(inspection.unreadable) << path;
  return kestrovan::testing::withoutTimes(logged);
}

TEST(IsValidContentTypeTest, OpenFailureIsLoggedWithErrorAndPath) {
  kestrovan::testing::TempDir tmp;
  const std::string path = tmp.at("gone.ttf");
  EXPECT_EQ(checkAndCaptureLog(path), R"({"level":"error","error":"open )" + path +
                                          R"(: no such file or directory","filepath":")" + path +
                                          R"(","time":"T","message":"Error occurred while opening file"})" + "\n");
}

TEST(IsValidContentTypeTest, ReadFailureIsLoggedWithErrorAndPath) {
  // A regular file whose reading fails: offset 0 of the process's memory is never mapped.
  const std::string path = "/proc/self/mem";
  // Here the open succeeds and the read fails, so both the error's verb and the message differ
  // from an open failure, yet the file counts as unreadable just the same.
  EXPECT_EQ(checkAndCaptureLog(path), R"({"level":"error","error":"read )" + path +
                                          R"(: input/output error","filepath":")" + path +
                                          R"(","time":"T","message":"Error validating content type"})" + "\n");
}

// Only a regular file is read: anything else in its place fails to open, and nothing waits
// for a FIFO's writer or reads a device.
TEST(IsValidContentTypeTest, AnythingButARegularFileIsAnOpenFailure) {
  kestrovan::testing::TempDir tmp;
  const std::string font = tmp.write("font.woff2", testing::woff2Bytes());
  struct Case {
    std::string path;
    std::string reason;
  };
  // The order matters: the calls below create entries 1 to 3 by index, while mkdir has already
  // made entry 0. The first link points at a valid font, so it is the link itself that is refused,
  // not what it leads to.
  const Case cases[] = {
      {tmp.mkdir("directory.ttf"), "not a regular file"},
      {tmp.at("fifo.ttf"), "not a regular file"},
      {tmp.at("link-to-font.woff2"), "too many levels of symbolic links"},
      {tmp.at("link-to-zeros.ttf"), "too many levels of symbolic links"},
  };
  ASSERT_EQ(::mkfifo(cases[1].path.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(font.c_str(), cases[2].path.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", cases[3].path.c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(checkAndCaptureLog(c.path), R"({"level":"error","error":"open )" + c.path + ": " + c.reason +
                                              R"(","filepath":")" + c.path +
                                              R"(","time":"T","message":"Error occurred while opening file"})" + "\n");
  }
}

// What a dry run reports: the type and size of a font as the upload would open it, nothing for
// other content, and the check's own events when the file is gone or no regular file.
TEST(InspectFontTest, GivesAFontsTypeAndSizeAndLogsLikeTheCheck) {
  kestrovan::testing::TempDir tmp;
  // The reported size must be 5096, 96 sample bytes plus 5000, so it covers the whole file and not
  // just its signature.
  const std::string woff2 = testing::woff2Bytes() + std::string(5000, 'x');
  const std::string font = tmp.write("a.woff2", woff2);
  const std::string text = tmp.write("notes.ttf", "plain text");
  const std::string gone = tmp.at("gone.ttf");
  const std::string fifo = tmp.at("fifo.ttf");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  // One capture spans all four inspections, so the two expected lines, gone and then fifo, also
  // prove that the font and the text logged nothing.
  kestrovan::testing::StdoutCapture capture;
  const std::optional<FontFile> found = inspectFont(font).font;
  const Inspection other = inspectFont(text);
  EXPECT_FALSE(other.font);
  EXPECT_FALSE(other.unreadable);
  for (const std::string& path : {gone, fifo}) {
    const Inspection failed = inspectFont(path);
    EXPECT_FALSE(failed.font) << path;
    EXPECT_TRUE(failed.unreadable) << path;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->contentType, "font/woff2");
  EXPECT_EQ(found->size, woff2.size());
  EXPECT_EQ(kestrovan::testing::withoutTimes(capture.take()),
            R"({"level":"error","error":"open )" + gone + R"(: no such file or directory","filepath":")" + gone +
                R"(","time":"T","message":"Error occurred while opening file"})" + "\n" +
                R"({"level":"error","error":"open )" + fifo + R"(: not a regular file","filepath":")" + fifo +
                R"(","time":"T","message":"Error occurred while opening file"})" + "\n");
}

// The walk's way in: an entry opened relative to its directory, named in errors by the path
// given. What the check finds is what inspectFont finds, except that an entry gone before its
// open is nothing at all: not a font, not unreadable, not logged.
TEST(InspectEntryTest, OpensRelativeToTheDirectoryAndLeavesOutAnEntryGone) {
  kestrovan::testing::TempDir tmp;
  const std::string woff2 = testing::woff2Bytes() + std::string(5000, 'x');
  tmp.write("dir/a.woff2", woff2);
  tmp.write("dir/notes.ttf", "plain text");
  tmp.write("elsewhere/font.ttf", testing::trueTypeBytes());
  tmp.mkdir("dir/sub.ttf");
  ASSERT_EQ(::mkfifo(tmp.at("dir/fifo.ttf").c_str(), 0644), 0);
  // The target is resolved from dir, where the link lies, and holds TrueType content, so the
  // refusal comes from the link alone.
  ASSERT_EQ(::symlink("../elsewhere/font.ttf", tmp.at("dir/link.ttf").c_str()), 0);
  const posix::UniqueFd dirFd(::open(tmp.at("dir").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd);

  struct Case {
    std::string name;
    std::optional<std::string_view> type;  // the font's type, if a font
    std::string openError;                 // the reason logged, if unreadable
  };
  const Case cases[] = {
      {"a.woff2", "font/woff2", ""},
      {"notes.ttf", std::nullopt, ""},
      {"sub.ttf", std::nullopt, "not a regular file"},
      {"fifo.ttf", std::nullopt, "not a regular file"},
      {"link.ttf", std::nullopt, "too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    // Nothing is created under shown/, so the file can be opened only by descriptor and name, and
    // this path can matter only to the log.
    const std::string shown = "shown/" + c.name;
    kestrovan::testing::StdoutCapture capture;
    const std::optional<Inspection> inspection = inspectEntry(dirFd.get(), c.name, shown);
    const std::string logged = kestrovan::testing::withoutTimes(capture.take());
    ASSERT_TRUE(inspection) << c.name;
    const std::optional<std::string_view> type =
        inspection->font ? std::optional(inspection->font->contentType) : std::nullopt;
    EXPECT_EQ(type, c.type) << c.name;
    if (inspection->font) {
      EXPECT_EQ(inspection->font->size, woff2.size()) << c.name;  // the one font
    }
    // Content of the wrong type is not unreadable; only rows with an expected open error are.
    EXPECT_EQ(inspection->unreadable, !c.openError.empty()) << c.name;
    EXPECT_EQ(logged, c.openError.empty()
                          ? ""
                          : R"({"level":"error","error":"open )" + shown + ": " + c.openError + R"(","filepath":")" +
                                shown + R"(","time":"T","message":"Error occurred while opening file"})" + "\n")
        << c.name;
  }

  kestrovan::testing::StdoutCapture capture;
  // The result is an empty optional, unlike the unreadable Inspection that inspectFont gives for a
  // missing path: a name can be listed by a walk and deleted before it is opened.
  EXPECT_FALSE(inspectEntry(dirFd.get(), "gone.ttf", "shown/gone.ttf"));
  EXPECT_EQ(capture.take(), "");
}

}  // namespace
}  // namespace kestrovan::discovery
