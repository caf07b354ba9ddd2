#include "http/pool.h"

#include "http/curl_global.h"
#include "http/curl_handles.h"

namespace kestrovan::http {
namespace {

ShareHandle makePool() {
  // libcurl must be initialised first so that its cleanup runs after the share's.
  ensureCurlInitialised();
  ShareHandle share(curl_share_init());
  if (share) {
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  return share;
}

}  // namespace

CURLSH* connectionPool() {
  static ShareHandle pool = makePool();
  return pool.get();
}

}  // namespace kestrovan::http
