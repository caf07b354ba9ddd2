#include "http/curl_global.h"

#include <curl/curl.h>

#include <cstdlib>

#include "http/resend/libcurl_capabilities.h"

namespace kestrovan::http {
namespace {

struct CurlGlobal {
  CurlGlobal() {
    // libcurl opens the file this names at initialisation and appends every TLS session's
    // secrets to it, which would let anyone with a capture read the key. The tool writes no files.
    ::unsetenv("SSLKEYLOGFILE");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // From 8.3 libcurl tells of a stream reset with REFUSED_STREAM only in its HTTP/2 trace,
    // written (as informational lines) for the handles that ask for them, and only to the tool.
    // The #if only keeps the call from headers that do not declare it.
#if LIBCURL_VERSION_NUM >= 0x080300
    if (libcurlCapabilities().tracesHttp2) curl_global_trace("http/2");
#endif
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
