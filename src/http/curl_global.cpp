#include "http/curl_global.h"

#include <curl/curl.h>

#include <cstdlib>

namespace kestrovan::http {
namespace {

struct CurlGlobal {
  CurlGlobal() {
    // libcurl opens the file this names at initialisation and appends every TLS session's
    // secrets to it, which would let anyone with a capture read the key. The tool writes no files.
    ::unsetenv("SSLKEYLOGFILE");
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  ~CurlGlobal() { curl_global_cleanup(); }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

}  // namespace

void ensureCurlInitialised() {
  // A function-local static: made once, destroyed at exit after everything made later.
  static CurlGlobal global;
}

}  // namespace kestrovan::http
