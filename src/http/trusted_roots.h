#pragma once
// Where the certificates of trusted roots are read from. A libcurl built into the tool knows no
// system bundle of its own, and each family of Linux keeps its bundle elsewhere, so the tool looks
// in the known places itself, as widely used tools do, rather than rely on a path built in.

#include <functional>
#include <span>
#include <string>

#include "errors/result.h"

namespace kestrovan::http {

/// The roots handed to libcurl: a bundle file (CURLOPT_CAINFO), a directory of hashed
/// certificates (CURLOPT_CAPATH), or both; an empty one is not set.
struct TrustedRoots {
  std::string file;
  std::string dir;
};

/// The bundle files of Debian, Ubuntu, Alpine, RHEL, Fedora, Amazon Linux, openSUSE and
/// others, most common first.
std::span<const char* const> knownBundleFiles();
/// The directories of hashed certificates those systems keep.
std::span<const char* const> knownCertificateDirs();

/// Whether a path names an existing file (or directory, for the second argument).
using PathExists = std::function<bool(const std::string& path, bool directory)>;

/// The roots for the environment's SSL_CERT_FILE and SSL_CERT_DIR (empty when unset). The file
/// replaces the system's bundle; the directory is added to it. Without the file, the first
/// known bundle that exists; without any bundle, the first known directory. When there is none
/// at all the error names every path tried.
Result<TrustedRoots> findTrustedRoots(const std::string& certFile, const std::string& certDir,
                                      const PathExists& exists);

/// The same, looking at the file system; SSL_CERT_FILE naming anything but a regular file, or
/// SSL_CERT_DIR anything but a directory, fails ("SSL_CERT_FILE PATH: not a regular file").
Result<TrustedRoots> findTrustedRoots(const std::string& certFile, const std::string& certDir);

}  // namespace kestrovan::http
