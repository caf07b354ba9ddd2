/*
 * Assembles a multipart/form-data body under a random boundary. create() draws the boundary,
 * formDataContentType() names it for the request header, and createFormFile() writes a part's
 * delimiter and headers, after which its content belongs. close() comes last, as its delimiter
 * ends the whole body.
 */
#include "upload/multipart.h"

#include <array>

#include "random/secure_random.h"
#include "text/ascii.h"

namespace kestrovan::upload {
namespace {

// Gives 60 hex digits, within the 70 characters a boundary may have.
constexpr std::size_t kBoundaryBytes = 30;
constexpr std::string_view kCrlf = "\r\n";

std::string hex(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(text::kLowerHexDigits[b >> 4]);
    out.push_back(text::kLowerHexDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace

Result<MultipartWriter> MultipartWriter::create() {
  std::array<unsigned char, kBoundaryBytes> raw{};
  // Without random bytes there is no writer, so the zeroed array never becomes a boundary.
  if (Status failed = random::fill(raw); !failed.ok()) return failed.error();
  return MultipartWriter(hex(raw));
}

std::string MultipartWriter::formDataContentType() const { return "multipart/form-data; boundary=" + boundary_; }

void MultipartWriter::createFormFile(std::string_view fieldName, std::string_view fileName) {
  // A later part is separated from the content before it by a line break of its own.
  if (partBegun_) body_.append(kCrlf);
  partBegun_ = true;
  body_.append("--").append(boundary_).append(kCrlf);
  // Part headers go out sorted by name, as the service's reference writer does.
  body_.append("Content-Disposition: form-data; name=\"")
      .append(escapeQuotedParameter(fieldName))
      .append("\"; filename=\"")
      .append(escapeQuotedParameter(fileName))
      .append("\"")
      .append(kCrlf);
  body_.append("Content-Type: application/octet-stream").append(kCrlf);
  // The blank line ends the part's headers.
  body_.append(kCrlf);
}

void MultipartWriter::close() {
  // With no part begun, the body is the closing delimiter alone.
  if (partBegun_) body_.append(kCrlf);
  body_.append("--").append(boundary_).append("--").append(kCrlf);
}

// Keeps a value within its quotes and on one header line: a"b becomes a\"b, and a line feed
// becomes %0A.
std::string escapeQuotedParameter(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      case '\r': out.append("%0D"); break;
      case '\n': out.append("%0A"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace kestrovan::upload
