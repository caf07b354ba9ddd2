#pragma once
// The request the client sends and the response it hands back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace kestrovan::http {

/// One header line; lists of them keep the order in which they are sent or were received.
struct Header {
  std::string name;
  std::string value;
};

/// The bytes of an open file, from its first, sent inside a request body: read as they are sent,
/// so that a body of any size takes no more memory than libcurl's buffer, and read again from the
/// start whenever the body is sent again.
struct FileContent {
  /// Not owned: open for as long as the request may be sent.
  int fd = -1;
  /// How many bytes: the file's size when the request was made. A file found to be of another
  /// size while it is read fails the send.
  std::uint64_t size = 0;
  /// Names the file in errors.
  std::string path;
};

/// An HTTP request. Its body is `body`, then `file`'s bytes if there is a file, then `bodyEnd`: its
/// length is known before it is sent, and it can be sent again.
struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  std::optional<FileContent> file;
  std::string bodyEnd;

  /// The body's length in bytes.
  std::uint64_t bodySize() const { return body.size() + (file ? file->size : 0) + bodyEnd.size(); }
};

/// Wrapped by the error of a send stopped because its body could not be read ("read PATH: ...").
extern const Error ErrBodyUnread;

/// The largest answer body taken (after gzip decoding); a larger one is a failed read:
/// the service's answers are small, and a broken or hostile server must not exhaust memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t{64} << 20;
inline constexpr const char* kAnswerTooLarge = "answer body larger than 64 MiB";

/// A complete answer: status, headers as received (content coding already undone) and the whole body.
struct Response {
  long status = 0;
  /// The final answer's status line as received ("HTTP/1.1 503 Service Unavailable", "HTTP/2 201").
  std::string statusLine;
  std::vector<Header> headers;
  std::string body;
  /// "1.1" or "2": the protocol the answer came over.
  std::string httpVersion;
  /// Whether the answer came over a connection opened for this request, not one reused.
  bool newConnection = false;
  /// The URL of the request that got this answer, after any redirects.
  std::string url;
  /// Set when the answer's head arrived whole but its body could not be read to its end
  /// (connection lost, bad content coding, larger than kMaxAnswerBytes); `body` then holds
  /// what was read.
  std::optional<Error> bodyError;
};

/// The value of the first header named `name` (compared without regard to case), if any.
std::optional<std::string> findHeader(const std::vector<Header>& headers, std::string_view name);

/// True when the two header names are equal without regard to ASCII case.
bool sameHeaderName(std::string_view a, std::string_view b);

}  // namespace kestrovan::http
