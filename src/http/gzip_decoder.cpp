#include "http/gzip_decoder.h"

#include <array>

#include "http/message.h"

namespace kestrovan::http {

GzipDecoder::GzipDecoder() {
  // 16 + window bits: a gzip header and trailer (with its checksum) are required.
  ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
}

GzipDecoder::~GzipDecoder() {
  if (ready_) inflateEnd(&stream_);
}

Status GzipDecoder::write(std::string_view input, std::string& out) {
  if (!ready_) return Error("gzip: out of memory");
  // libcurl hands the body over in pieces of at most CURL_MAX_WRITE_SIZE bytes.
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_.avail_in = static_cast<uInt>(input.size());
  std::array<char, 16384> buffer{};
  while (stream_.avail_in > 0) {
    if (!inMember_) {
      inflateReset(&stream_);
      inMember_ = true;
    }
    stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream_.avail_out = static_cast<uInt>(buffer.size());
    const int result = inflate(&stream_, Z_NO_FLUSH);
    // Checked per buffer: a small piece of input may decode to many megabytes.
    const std::size_t decoded = buffer.size() - stream_.avail_out;
    if (out.size() + decoded > kMaxAnswerBytes) return Error(kAnswerTooLarge);
    out.append(buffer.data(), decoded);
    if (result == Z_STREAM_END) {
      inMember_ = false;
    } else if (result != Z_OK) {
      return Error(std::string("gzip: ") + (stream_.msg != nullptr ? stream_.msg : "invalid data"));
    }
  }
  return Status::success();
}

Status GzipDecoder::finish() const {
  if (inMember_) return Error("unexpected EOF");
  return Status::success();
}

}  // namespace kestrovan::http
