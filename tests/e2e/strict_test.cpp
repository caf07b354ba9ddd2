// asset_upload --strict (and KESTROVAN_STRICT) through the built binary: a directory that does not
// exist stops the run before any upload, a run that finds no font fails, and neither changes a
// run that has fonts to upload.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "upload_run.h"

namespace kestrovan::testing {
namespace {

using ::testing::ElementsAre;

using StrictTest = UploadTest;

// Builds the expected event for a failed collection. The text is inserted as it stands, so the
// caller must already have escaped its quotes, as in directory \"missing\". "T" is what
// withoutTimes() leaves in place of the time.
std::string collectingFailed(const std::string& quotedError) {
  return R"({"level":"error","error":")" + quotedError +
         R"(","time":"T","message":"Error occurred while collecting asset file paths"})";
}

// One run and its expected failure. The same message is held twice because stderr shows it plain
// while the event on stdout holds it as a JSON string.
struct MissingCase {
  std::string label;
  std::vector<std::string> args;
  // Empty where --strict among the arguments turns the check on.
  std::map<std::string, std::string> env;
  std::string error;  // as the summary says it
  std::string logged;
};

// fonts/ holds a font, so any upload would be seen by the stand-in.
TEST_F(StrictTest, AMissingDirectoryStopsTheRunBeforeAnyUploadNamingIt) {
  dir_.write("fonts/a.ttf", kTtf);
  // Has a font's name, yet is refused as an argument because it is not a directory.
  dir_.write("file.ttf", kTtf);
  // The missing name stands after an existing directory in one case and before it in another, so
  // its position must not matter. With two missing, the message turns plural and lists both in
  // argument order.
  const std::vector<MissingCase> cases = {
      {"flag, after the existing directory",
       {"fonts", "missing", "--strict"},
       {},
       R"(directory "missing" does not exist)",
       collectingFailed(R"(directory \"missing\" does not exist)")},
      {"variable, first of all",
       {"missing", "fonts"},
       {{"KESTROVAN_STRICT", "1"}},
       R"(directory "missing" does not exist)",
       collectingFailed(R"(directory \"missing\" does not exist)")},
      {"two, in a dry run",
       {"--dry-run", "--strict", "gone", "fonts", "fonts/gone too"},
       {},
       R"(directories "gone", "fonts/gone too" do not exist)",
       collectingFailed(R"(directories \"gone\", \"fonts/gone too\" do not exist)")},
      {"a dangling link names nothing",
       {"--strict", "fonts", "dangling"},
       {},
       R"(directory "dangling" does not exist)",
       collectingFailed(R"(directory \"dangling\" does not exist)")},
      {"a file is still not a directory",
       {"--strict", "fonts", "file.ttf"},
       {},
       "specified path is not a directory: file.ttf",
       collectingFailed("specified path is not a directory: file.ttf")},
  };
  // The target is never created, so the link exists while what it points to does not.
  std::filesystem::create_symlink("nowhere", dir_.at("dangling"));
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ProcessResult result = upload(c.args, c.env);
    // Exactly one line is allowed, so even the dry run must not list the font in fonts/ before it
    // fails.
    EXPECT_THAT(lines(withoutTimes(result.out)), ElementsAre(c.logged));
    EXPECT_EQ(result.err, failureReport(c.error));
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

// Without --strict the same runs succeed, uploading nothing, as they always did.
TEST_F(StrictTest, ARunThatFindsNoFontFailsNamingTheDirectories) {
  // Both directories exist and hold files, which leaves the lack of a font as the only reason to
  // fail.
  dir_.write("fonts/readme.txt", "hello");
  dir_.write("more/deep/notes.txt", "not a font");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
  };
  for (const Case& c :
       {Case{{"fonts", "more", "--strict"}, {}}, Case{{"fonts", "more"}, {{"KESTROVAN_STRICT", "true"}}},
        Case{{"--dry-run", "--strict", "fonts", "more"}, {}}}) {
    SCOPED_TRACE(c.args.front());
    ProcessResult result = upload(c.args, c.env);
    // Unlike a missing directory, this failure writes no event: the reason appears on stderr
    // alone.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, failureReport(R"(no font file found in "fonts", "more")"));
    EXPECT_EQ(result.exitCode, 1);
  }
  // The first run also names a missing directory, which is passed over while strict is off; the
  // second turns it off by flag as well.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fonts", "more", "missing"}, std::vector<std::string>{"fonts", "--strict=false"}}) {
    ProcessResult result = upload(args, {{"KESTROVAN_STRICT", "0"}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

TEST_F(StrictTest, StdoutOfARunWithFontsIsTheSameWithOrWithoutIt) {
  dir_.write("fonts/one/a.ttf", kTtf);
  dir_.write("fonts/b.otf", kOtf);
  const ProcessResult plain = upload({"fonts"});
  const ProcessResult strict = upload({"--strict", "fonts"});
  // Times differ between any two runs, so they are masked before the outputs are compared.
  EXPECT_EQ(withoutTimes(strict.out), withoutTimes(plain.out));
  // Rules out two empty outputs passing as equal: each font must have its line.
  EXPECT_EQ(lines(plain.out).size(), 2u);
  EXPECT_EQ(strict.err, "");
  EXPECT_EQ(strict.exitCode, 0);
}

}  // namespace
}  // namespace kestrovan::testing
