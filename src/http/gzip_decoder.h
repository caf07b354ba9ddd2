#pragma once
// Decodes a gzip-coded answer body as it arrives. libcurl's own decoding takes a body whose
// gzip stream breaks off (even one missing only its checksum) for a whole one; this one
// tells the two apart.

#include <zlib.h>

#include <string>
#include <string_view>

#include "errors/result.h"

namespace kestrovan::http {

/// Incremental decoding of one body; members written one after another are decoded in turn.
class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  /// Decodes `input` and appends the result to `out`; fails on bytes that are not gzip, and
  /// with kAnswerTooLarge once `out` would grow beyond kMaxAnswerBytes.
  Status write(std::string_view input, std::string& out);
  /// Fails with "unexpected EOF" when the body ended inside a member.
  Status finish() const;

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool inMember_ = false;
};

}  // namespace kestrovan::http
