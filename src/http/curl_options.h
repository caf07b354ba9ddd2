#pragma once
// Setting libcurl options with every result checked: an option that does not take (an old or
// differently built libcurl, a value it refuses) fails the exchange with its name, instead of
// leaving a rule such as the http/https-only one or a certificate check silently unapplied.

#include <curl/curl.h>

#include <optional>
#include <string>

#include "errors/result.h"

namespace kestrovan::http {

/// The option and its name, for its error text: setter.set(CURL_OPTION(CURLOPT_URL), url).
#define CURL_OPTION(option) option, #option

/// Sets options on one easy handle; keeps the first failure.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* easy) : easy_(easy) {}

  template <typename Value>
  OptionSetter& set(CURLoption option, const char* name, Value value) {
    const CURLcode code = curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK && !failure_) {
      failure_ = Error(std::string("could not set libcurl option ") + name + ": " + curl_easy_strerror(code));
    }
    return *this;
  }

  /// Success, or the first option that failed.
  Status status() const { return failure_ ? Status(*failure_) : Status::success(); }

 private:
  CURL* easy_;
  std::optional<Error> failure_;
};

}  // namespace kestrovan::http
