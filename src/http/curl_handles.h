#pragma once
// Owners for libcurl's handles and lists: each frees its object exactly once.

#include <curl/curl.h>

#include <memory>

namespace kestrovan::http {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

/// An easy handle: one attempt of one request.
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
/// A multi handle: many transfers driven together.
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
/// A URL handle from libcurl's URL parser.
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
/// A text that libcurl allocated.
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

/// A header list; append() keeps the list whole when libcurl runs out of memory.
class HeaderList {
 public:
  /// Adds one "Name: value" line; false when libcurl could not allocate it.
  bool append(const char* line) {
    curl_slist* grown = curl_slist_append(list_.get(), line);
    if (grown == nullptr) return false;
    // `grown` heads the nodes the list already owned: take them over without freeing them.
    static_cast<void>(list_.release());
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, SlistDeleter> list_;
};

}  // namespace kestrovan::http
