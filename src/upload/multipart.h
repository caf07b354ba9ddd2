#pragma once
// A multipart/form-data writer. Its body may be taken in pieces, so that a part's content (a whole
// file) goes out between them without ever being held.

#include <string>
#include <string_view>
#include <utility>

#include "errors/result.h"

namespace kestrovan::upload {

class MultipartWriter {
 public:
  /// A writer with a fresh boundary: 30 random bytes as 60 lowercase hex digits.
  static Result<MultipartWriter> create();

  const std::string& boundary() const { return boundary_; }

  /// "multipart/form-data; boundary=" and the boundary, for the request's Content-Type.
  std::string formDataContentType() const;

  /// Starts a file part; its content goes after the body taken next.
  void createFormFile(std::string_view fieldName, std::string_view fileName);

  /// Writes the closing boundary.
  void close();

  /// The body written since the last take, leaving the writer empty; what is written next goes
  /// on as if it were still there.
  std::string takeBody() { return std::exchange(body_, {}); }

 private:
  explicit MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

  std::string boundary_;
  std::string body_;
  // Whether a part has begun: a part, or the closing boundary, after one starts on a line break.
  bool partBegun_ = false;
};

/// Escapes a quoted header parameter: backslash and double quote get a backslash, and
/// CR and LF become %0D and %0A so a file name cannot start a header line of its own.
std::string escapeQuotedParameter(std::string_view value);

}  // namespace kestrovan::upload
