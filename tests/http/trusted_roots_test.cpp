// Where trusted roots are looked for, on the layouts of the Linux families a binary meets.

#include "http/trusted_roots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace kestrovan::http {
namespace {

TEST(TrustedRoots, TheVariablesFirstThenTheKnownBundlesThenTheKnownDirectories) {
  struct Case {
    const char* name;
    std::set<std::string> files;
    std::set<std::string> dirs;
    std::string certFile;
    std::string certDir;
    TrustedRoots expected;
  };
  const std::string debian = "/etc/ssl/certs/ca-certificates.crt";
  const std::string rhel = "/etc/pki/tls/certs/ca-bundle.crt";
  const std::string suse = "/var/lib/ca-certificates/ca-bundle.pem";
  const Case cases[] = {
      {"Debian", {debian}, {"/etc/ssl/certs"}, "", "", {debian, ""}},
      {"RHEL", {rhel, "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}, {"/etc/pki/tls/certs"}, "", "", {rhel, ""}},
      {"RHEL without its old path",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
       {},
       "",
       "",
       {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""}},
      {"openSUSE", {suse}, {"/var/lib/ca-certificates/pem"}, "", "", {suse, ""}},
      {"Alpine without ca-certificates", {"/etc/ssl/cert.pem"}, {}, "", "", {"/etc/ssl/cert.pem", ""}},
      {"only a directory", {}, {"/etc/pki/tls/certs"}, "", "", {"", "/etc/pki/tls/certs"}},
      {"SSL_CERT_FILE replaces the bundle", {debian}, {}, "/ca.pem", "", {"/ca.pem", ""}},
      {"SSL_CERT_FILE is taken as it is, even missing", {}, {}, "/missing.pem", "", {"/missing.pem", ""}},
      {"SSL_CERT_DIR is added to the bundle", {debian}, {"/etc/ssl/certs"}, "", "/roots", {debian, "/roots"}},
      {"SSL_CERT_DIR alone", {}, {}, "", "/roots", {"", "/roots"}},
      {"both variables", {debian}, {}, "/ca.pem", "/roots", {"/ca.pem", "/roots"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PathExists exists = [&](const std::string& path, bool directory) {
      return directory ? c.dirs.contains(path) : c.files.contains(path);
    };
    Result<TrustedRoots> roots = findTrustedRoots(c.certFile, c.certDir, exists);
    ASSERT_TRUE(roots) << roots.error().text();
    EXPECT_EQ(roots->file, c.expected.file);
    EXPECT_EQ(roots->dir, c.expected.dir);
  }
}

TEST(TrustedRoots, NoneAnywhereNamesEveryPathTried) {
  Result<TrustedRoots> roots = findTrustedRoots("", "", [](const std::string&, bool) { return false; });
  ASSERT_FALSE(roots);
  const std::string text = roots.error().text();
  for (const char* path : knownBundleFiles()) EXPECT_NE(text.find(path), std::string::npos) << path;
  for (const char* path : knownCertificateDirs()) EXPECT_NE(text.find(path), std::string::npos) << path;
  EXPECT_NE(text.find("SSL_CERT_FILE"), std::string::npos);
}

// On the real file system: what the variables name must be a regular file and a directory, which
// a stat tells without opening anything (a FIFO would hold libcurl's open for ever).
TEST(TrustedRoots, TheVariablesNameAFileAndADirectory) {
  char dirTemplate[] = "/tmp/kestrovan-roots-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string fifo = dir + "/roots.pem";
  const std::string file = dir + "/ca.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(file) << "not read here\n";
  struct Case {
    std::string certFile;
    std::string certDir;
    std::string expected;  // the error, or "" for none
  };
  const Case cases[] = {
      {fifo, "", "SSL_CERT_FILE " + fifo + ": not a regular file"},
      {dir, "", "SSL_CERT_FILE " + dir + ": not a regular file"},
      {"", fifo, "SSL_CERT_DIR " + fifo + ": not a directory"},
      {"", file, "SSL_CERT_DIR " + file + ": not a directory"},
      {file, dir, ""},
      // One that is not there is left to libcurl, which names it for each request.
      {dir + "/missing.pem", dir + "/missing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certFile + " " + c.certDir);
    const Result<TrustedRoots> roots = findTrustedRoots(c.certFile, c.certDir);
    EXPECT_EQ(roots ? "" : roots.error().text(), c.expected);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrovan::http
