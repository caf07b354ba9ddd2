#include "http/trusted_roots.h"

#include <sys/stat.h>

#include <array>
#include <optional>

namespace kestrovan::http {
namespace {

constexpr std::array<const char*, 7> kBundleFiles = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Alpine, Arch, Gentoo
    "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL, CentOS, Amazon Linux
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7 and later, when the above is missing
    "/etc/ssl/ca-bundle.pem",                             // openSUSE, SLES
    "/var/lib/ca-certificates/ca-bundle.pem",             // openSUSE, the file the above links to
    "/etc/pki/tls/cacert.pem",                            // OpenELEC
    "/etc/ssl/cert.pem",                                  // Alpine, Void, the BSDs
};

constexpr std::array<const char*, 3> kCertificateDirs = {
    "/etc/ssl/certs",                // Debian, Ubuntu, Alpine, SLES
    "/etc/pki/tls/certs",            // Fedora, RHEL
    "/var/lib/ca-certificates/pem",  // openSUSE
};

std::optional<std::string> firstExisting(std::span<const char* const> paths, bool directory, const PathExists& exists) {
  for (const char* path : paths) {
    if (exists(path, directory)) return path;
  }
  return std::nullopt;
}

std::string listed(std::span<const char* const> paths) {
  std::string list;
  for (const char* path : paths) list += std::string(list.empty() ? "" : ", ") + path;
  return list;
}

bool existsOnDisk(const std::string& path, bool directory) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  return directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// A bundle named by the environment that is there but not a regular file (a directory of roots
// for SSL_CERT_DIR) is refused before libcurl opens it: a FIFO would hold the run for ever in
// that open, which no timeout or stop signal ends. stat opens nothing, so it never waits. One
// that is not there is left to libcurl, which says so for each request.
Status checkNamedRoots(const std::string& certFile, const std::string& certDir) {
  struct stat status {};
  if (!certFile.empty() && ::stat(certFile.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    return Error("SSL_CERT_FILE " + certFile + ": not a regular file");
  if (!certDir.empty() && ::stat(certDir.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
    return Error("SSL_CERT_DIR " + certDir + ": not a directory");
  return Status::success();
}

}  // namespace

std::span<const char* const> knownBundleFiles() { return kBundleFiles; }
std::span<const char* const> knownCertificateDirs() { return kCertificateDirs; }

Result<TrustedRoots> findTrustedRoots(const std::string& certFile, const std::string& certDir,
                                      const PathExists& exists) {
  TrustedRoots roots{.file = certFile, .dir = certDir};
  if (roots.file.empty()) roots.file = firstExisting(kBundleFiles, false, exists).value_or("");
  if (roots.file.empty() && roots.dir.empty()) roots.dir = firstExisting(kCertificateDirs, true, exists).value_or("");
  if (roots.file.empty() && roots.dir.empty()) {
    return Error("no trusted roots: none of " + listed(kBundleFiles) + " nor the directories " +
                 listed(kCertificateDirs) +
                 " exists; name a bundle with SSL_CERT_FILE or a directory with SSL_CERT_DIR");
  }
  return roots;
}

Result<TrustedRoots> findTrustedRoots(const std::string& certFile, const std::string& certDir) {
  if (Status usable = checkNamedRoots(certFile, certDir); !usable.ok()) return usable.error();
  return findTrustedRoots(certFile, certDir, existsOnDisk);
}

}  // namespace kestrovan::http
