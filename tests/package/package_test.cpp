// What gets installed: the manual page generator on help texts full of what roff misreads, and
// the Debian package built from this build tree, unpacked into a private root: its files, its
// control fields, the installed program, its manual page and its bash completion.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kestrovan::testing::ProcessOptions;
using kestrovan::testing::ProcessResult;
using kestrovan::testing::runProcess;
using kestrovan::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr auto kTimeout = std::chrono::seconds(60);

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult run(const std::vector<std::string>& argv, ProcessOptions options = {}) {
  options.timeout = kTimeout;
  return runProcess(argv, options);
}

// A hyphen (U+2010) in the rendered page is a "-" that the roff source left unescaped: it would
// not paste as a minus into a shell. Distributions often print both as "-", so renderManPage
// has "-" print as U+2010 to show every one.
constexpr std::string_view kTypographicHyphen = "\xE2\x80\x90";

// Lays a manual page out as plain text on lines wide enough that groff never breaks a paragraph
// (so never hyphenates a word either): every text can be looked for whole.
ProcessResult renderManPage(std::string roff, const std::string& lineLength = "1000n") {
  roff.insert(roff.find('\n') + 1, ".char - \\[u2010]\n");  // after .TH, which resets characters
  ProcessOptions options;
  options.stdinData = roff;
  return run({"groff", "-man", "-Tutf8", "-ww", "-rLL=" + lineLength, "-P-cbou"}, options);
}

TEST(ManualPageGenerator, KeepsEveryHelpTextAsWritten) {
  TempDir dir;
  const auto made = run({"bash", KESTROVAN_MAKE_MANPAGE, dir.at("page.1"), "2001-02-03", "bash", KESTROVAN_FAKE_CLI});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto page = renderManPage(readFile(dir.at("page.1")));
  ASSERT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.err, "");
  for (const char* text : {
           "kestrovan-cli - .TH a request-like first line",
           "kestrovan-cli odd-one [flags]\n",
           ".starts with a dot 'so an apostrophe start, a \\fBbackslash\\fR and C:\\path\\to -dash --double\n",
           "--dry-run-x\n",
           ".leading dot in a flag's usage\n",
           "--apiHost string\n",
           "Host \\ of -the API (default \"http://h-1/\\x\")\n",
           "-x, --x-ray\n",
           "'quoted' usage\n",
           "The default is http://h-1/\\x.",
           "kestrovan-cli 1.2.3-rc.4",
           "2001-02-03",
       }) {
    EXPECT_THAT(page.out, HasSubstr(text));
  }
  EXPECT_THAT(page.out, Not(HasSubstr("help for odd-one"))) << "a command's help flag is not one of its options";
  EXPECT_THAT(page.out, Not(HasSubstr(kTypographicHyphen)));
}

TEST(ManualPageGenerator, FailsWithoutOutputWhenTheProgramFails) {
  TempDir dir;
  const auto made = run({"bash", KESTROVAN_MAKE_MANPAGE, dir.at("page.1"), "2001-02-03", "false"});
  EXPECT_NE(made.exitCode, 0);
  EXPECT_FALSE(fs::exists(dir.at("page.1")));
}

// Builds the package once for all tests, with the cpack of the CMake that configured this build
// tree, and unpacks it.
class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const auto built = run({KESTROVAN_CPACK, "--config", KESTROVAN_CPACK_CONFIG, "-G", "DEB", "-B", dir_->at("out")});
    buildLog_ = built.out + built.err;
    if (built.exitCode != 0) return;
    for (const auto& entry : fs::directory_iterator(dir_->at("out"))) {
      if (entry.path().extension() == ".deb") debs_.push_back(entry.path().string());
    }
    if (debs_.size() == 1) run({"dpkg-deb", "-x", debs_.front(), root()});
  }
  static void TearDownTestSuite() { dir_.reset(); }

  void SetUp() override { ASSERT_EQ(debs_.size(), 1U) << buildLog_; }

  static std::string root() { return dir_->at("root"); }
  static std::string installed(const std::string& path) { return root() + path; }
  static std::string installedCli() { return installed("/usr/bin/kestrovan-cli"); }
  static const std::string& deb() { return debs_.front(); }

  static std::string controlField(const std::string& name) {
    const auto field = run({"dpkg-deb", "-f", deb(), name});
    EXPECT_EQ(field.exitCode, 0) << field.err;
    return field.out.substr(0, field.out.find_last_not_of('\n') + 1);
  }

  static inline std::unique_ptr<TempDir> dir_;
  static inline std::vector<std::string> debs_;
  static inline std::string buildLog_;
};

std::string debianArchitecture() {
  const auto arch = run({"dpkg", "--print-architecture"});
  return arch.out.substr(0, arch.out.find('\n'));
}

TEST_F(Package, IsNamedForItsVersionAndArchitecture) {
  EXPECT_EQ(fs::path(deb()).filename(), "kestrovan-cli_0.4.0_" + debianArchitecture() + ".deb");
  EXPECT_EQ(controlField("Package"), "kestrovan-cli");
  EXPECT_EQ(controlField("Version"), "0.4.0");
  EXPECT_EQ(controlField("Architecture"), debianArchitecture());
  EXPECT_EQ(controlField("Section"), "utils");
  EXPECT_THAT(controlField("Maintainer"), ::testing::MatchesRegex(".+ <.+@.+>"));
  EXPECT_THAT(controlField("Description"), ::testing::StartsWith("CLI for managing static assets in Kestrovan\n "));
}

// Every shared library the installed program loads comes from a package the package depends on.
TEST_F(Package, DependsOnThePackagesOfEveryLibraryItLoads) {
  const std::string depends = controlField("Depends");
  std::set<std::string> dependedOn;
  std::istringstream alternatives(depends);
  for (std::string item; std::getline(alternatives, item, ',');) {
    const auto start = item.find_first_not_of(' ');
    dependedOn.insert(item.substr(start, item.find_first_of(" (|", start) - start));
  }

  const auto dynamic = run({"objdump", "-p", installedCli()});
  ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
  std::istringstream lines(dynamic.out);
  int needed = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag;
    std::string soname;
    if (!(words >> tag >> soname) || tag != "NEEDED") continue;
    ++needed;
    // "libc6:amd64, lib32...: /usr/lib/x86_64-linux-gnu/libc.so.6": any owner listed will do.
    const auto owners = run({"dpkg-query", "-S", "*/" + soname});
    ASSERT_EQ(owners.exitCode, 0) << soname << ": " << owners.err;
    bool listed = false;
    std::istringstream ownerLines(owners.out);
    for (std::string owner; std::getline(ownerLines, owner);) {
      std::istringstream names(owner.substr(0, owner.find(": ")));
      for (std::string name; std::getline(names >> std::ws, name, ',');) {
        listed = listed || dependedOn.count(name.substr(0, name.find(':'))) > 0;
      }
    }
    EXPECT_TRUE(listed) << soname << " comes from " << owners.out << "which Depends: " << depends << " lacks";
  }
  EXPECT_GT(needed, 0);
}

// The options the program sets need libcurl 7.85, which the symbols alone do not ask for.
TEST_F(Package, DependsOnALibcurlThatTakesItsOptions) {
  EXPECT_THAT(controlField("Depends"), ::testing::ContainsRegex("(^|, )libcurl4(t64)? \\(>= 7\\.85\\.0\\)(,|$)"));
}

TEST_F(Package, InstallsTheProgramManualPageCompletionsAndCopyright) {
  EXPECT_EQ(fs::status(installedCli()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  for (const char* path : {"/usr/share/man/man1/kestrovan-cli.1.gz", "/usr/share/doc/kestrovan-cli/copyright",
                           "/usr/share/doc/kestrovan-cli/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(installed(path))) << path;
  }
  // Each shell's script sits where that shell looks for it, and is what the program generates.
  const std::vector<std::pair<std::string, std::string>> completions{
      {"bash", "/usr/share/bash-completion/completions/kestrovan-cli"},
      {"zsh", "/usr/share/zsh/vendor-completions/_kestrovan-cli"},
      {"fish", "/usr/share/fish/vendor_completions.d/kestrovan-cli.fish"},
  };
  for (const auto& [shell, path] : completions) {
    const auto generated = run({installedCli(), "completion", shell});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    EXPECT_EQ(readFile(installed(path)), generated.out) << path;
  }
}

TEST_F(Package, InstalledProgramPrintsItsVersion) {
  const auto version = run({installedCli(), "version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "kestrovan-cli: 0.4.0\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(Package, ManualPageIsCompressedReproduciblyAndRenders) {
  const std::string compressed = readFile(installed("/usr/share/man/man1/kestrovan-cli.1.gz"));
  ASSERT_GE(compressed.size(), 10U);
  EXPECT_EQ(compressed[3] & 0x08, 0) << "the file name is stored";
  EXPECT_EQ(compressed.substr(4, 4), std::string(4, '\0')) << "a time stamp is stored";

  const auto roff = run({"gzip", "-dc", installed("/usr/share/man/man1/kestrovan-cli.1.gz")});
  ASSERT_EQ(roff.exitCode, 0) << roff.err;
  const auto page = renderManPage(roff.out);
  ASSERT_EQ(page.exitCode, 0);
  EXPECT_EQ(page.err, "");
  for (const char* text : {
           "kestrovan-cli - CLI for managing static assets in Kestrovan\n",
           "\nSYNOPSIS\n",
           "\nDESCRIPTION\n",
           "\nCOMMANDS\n",
           "\nOPTIONS\n",
           "\nLOG FORMAT\n",
           "\nENVIRONMENT\n",
           "\nEXIT STATUS\n",
           "\nEXAMPLES\n",
           "\nSEE ALSO\n",
           "Response body missing expected field 'error' or 'cached_asset_url'\n",
           "kestrovan-cli asset_upload --apiHost https://127.0.0.1:8443/ fonts |\n",
           "kestrovan-cli asset_upload [flags] directory...\n",
           "kestrovan-cli version [flags]\n",
           "kestrovan-cli completion bash\n",
           "--no-descriptions\n",
           "--apiHost string\n",
           "-k, --apiKey string\n",
           "-h, --help\n",
           "KESTROVAN_API_KEY\n",
           "KESTROVAN_API_HOST\n",
           "The default is https://api.kestrovan.com/.",
           "HTTPS_PROXY, HTTP_PROXY, NO_PROXY\n",
           "SSL_CERT_FILE\n",
           "SSL_CERT_DIR\n",
           "kestrovan-cli 0.4.0",
       }) {
    EXPECT_THAT(page.out, HasSubstr(text));
  }
  EXPECT_THAT(page.out, Not(HasSubstr(kTypographicHyphen)));
  EXPECT_THAT(page.out, ::testing::ContainsRegex("--timeout 2m public/fonts\n\n +Upload eight fonts"))
      << "a blank line between two examples";
  EXPECT_THAT(page.out,
              ::testing::ContainsRegex("kestrovan-cli 0\\.4\\.0 +[0-9]{4}-[0-9]{2}-[0-9]{2} +KESTROVAN-CLI\\(1\\)"))
      << "the page is dated";

  // Laid out as narrow as a small terminal, no word is broken with a hyphen.
  const auto narrow = renderManPage(roff.out, "30n");
  ASSERT_EQ(narrow.exitCode, 0);
  EXPECT_THAT(narrow.out, Not(HasSubstr(kTypographicHyphen)));
}

// The changelog is Debian's format, signed on the release's date, and names this version first.
TEST_F(Package, ChangelogNamesThisRelease) {
  const auto changelog = run({"gzip", "-dc", installed("/usr/share/doc/kestrovan-cli/changelog.gz")});
  ASSERT_EQ(changelog.exitCode, 0) << changelog.err;
  EXPECT_THAT(changelog.out, ::testing::StartsWith("kestrovan-cli (0.4.0) unstable; urgency=medium\n\n  * "));
  EXPECT_THAT(changelog.out,
              ::testing::ContainsRegex("\n -- .+ <.+@.+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "));
}

// Debian's package checker finds no error and no warning: a package others may redistribute.
TEST_F(Package, PassesLintianWithoutErrorsOrWarnings) {
  const auto lintian = run({"lintian", "--allow-root", "--no-tag-display-limit", deb()});
  EXPECT_EQ(lintian.exitCode, 0) << lintian.out << lintian.err;
  EXPECT_THAT(lintian.out, Not(::testing::ContainsRegex("(^|\n)[EW]: "))) << lintian.out;
}

// Options for the shell scripts of tests/e2e/shells: the installed program alone on PATH.
ProcessOptions shellOptions(const TempDir& dir, const std::string& binDir) {
  ProcessOptions options;
  options.timeout = kTimeout;
  options.cwd = dir.path().string();
  options.setEnv["PATH"] = binDir + ":/usr/bin:/bin";
  options.setEnv["HOME"] = dir.mkdir("home");
  options.setEnv["MATCHES"] = dir.write("matches", "");
  options.unsetEnv = {"COMPLETION_FLAGS", "XDG_DATA_DIRS", "BASH_COMPLETION_USER_DIR"};
  return options;
}

// The installed script, sourced into an interactive bash on a pseudo-terminal: Tab after the line.
TEST_F(Package, BashCompletionOffersCandidates) {
  const std::string shells = KESTROVAN_SHELLS_DIR;
  const std::vector<std::pair<std::string, std::string>> cases{
      {"kestrovan-cli ver", "version\n"},
      {"kestrovan-cli help asset", "asset_upload\n"},
  };
  for (const auto& [line, expected] : cases) {
    TempDir dir;
    auto options = shellOptions(dir, installed("/usr/bin"));
    options.setEnv["COMPLETION_SCRIPT"] = installed("/usr/share/bash-completion/completions/kestrovan-cli");
    const auto typed = run(
        {"zsh", "-f", shells + "/complete_in_shell.zsh", "bash --norc --noprofile -i", shells + "/bash_setup.sh", line},
        options);
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_EQ(readFile(dir.at("matches")), expected) << line;
  }
}

// bash-completion finds the script by itself in the data directory of the installed tree, as it
// does under /usr/share once the package is installed.
TEST_F(Package, BashCompletionLoadsTheScriptOnDemand) {
  TempDir dir;
  auto options = shellOptions(dir, installed("/usr/bin"));
  options.setEnv["XDG_DATA_DIRS"] = installed("/usr/share");
  const auto loaded = run({"bash", "--norc", "--noprofile", "-c",
                           "source /usr/share/bash-completion/bash_completion; "
                           "_completion_loader kestrovan-cli; complete -p kestrovan-cli"},
                          options);
  EXPECT_EQ(loaded.out, "complete -F __kestrovan_cli_complete kestrovan-cli\n") << loaded.err;
}

// What `--target uninstall` runs: the install's files go, and the folders it made, nothing else.
TEST(Uninstall, RemovesTheListedFilesAndTheFoldersTheyLeaveEmpty) {
  TempDir prefix;
  const std::vector<std::string> listed = {
      prefix.write("bin/kestrovan-cli", "program"),
      prefix.write("share/zsh/vendor-completions/_kestrovan-cli", "zsh"),
      prefix.write("share/doc/kestrovan-cli/copyright", "copyright"),
  };
  const std::string other = prefix.write("share/zsh/site-functions/_other", "someone else's");
  std::string manifest;
  for (const std::string& path : listed) manifest += path + "\n";
  const std::string manifestPath = prefix.write("install_manifest.txt", manifest);

  const auto removed = run({KESTROVAN_CMAKE, "-DMANIFEST=" + manifestPath, "-P", KESTROVAN_UNINSTALL_SCRIPT});
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  for (const std::string& path : listed) EXPECT_FALSE(fs::exists(path)) << path;
  for (const std::string folder : {"share/zsh/vendor-completions", "share/doc/kestrovan-cli"}) {
    EXPECT_FALSE(fs::exists(prefix.at(folder))) << folder;
  }
  for (const std::string folder : {"bin", "share/doc", "share/zsh"}) {
    EXPECT_TRUE(fs::is_directory(prefix.at(folder))) << folder;
  }
  EXPECT_EQ(readFile(other), "someone else's");
}

// A list a package build wrote names the package's files: nothing of it is removed.
TEST(Uninstall, RemovesNothingWhenAListedFileBelongsToAPackage) {
  TempDir prefix;
  const std::string ours = prefix.write("bin/kestrovan-cli", "program");
  const std::string manifestPath = prefix.write("install_manifest.txt", ours + "\n/usr/bin/dpkg\n");
  const auto refused = run({KESTROVAN_CMAKE, "-DMANIFEST=" + manifestPath, "-P", KESTROVAN_UNINSTALL_SCRIPT});
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_THAT(refused.err, HasSubstr("/usr/bin/dpkg belongs to an installed package"));
  EXPECT_TRUE(fs::exists(ours));
  EXPECT_TRUE(fs::exists("/usr/bin/dpkg"));
}

}  // namespace
