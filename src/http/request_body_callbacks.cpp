#include "http/request_body_callbacks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrovan::http {
namespace {

Error changedSize(const FileContent& file) {
  return Error::wrap("read " + file.path + ": file changed size while it was being sent", ErrBodyUnread);
}

Error readError(const FileContent& file, int errnum) {
  return Error::wrap(Error::fromErrno("read", file.path, errnum).text(), ErrBodyUnread);
}

// The file's bytes from `offset`: at its offset, never from a position the descriptor keeps,
// so that a body sent again reads it from the start.
Result<std::size_t> readFileAt(const FileContent& file, std::uint64_t offset, std::span<char> into) {
  for (;;) {
    const ssize_t n = ::pread(file.fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (n > 0) return static_cast<std::size_t>(n);
    // Its end before the size the request announced: it shrank.
    if (n == 0) return changedSize(file);
    if (errno != EINTR) return readError(file, errno);
  }
}

// Checked once its last byte is taken: a file that grew would otherwise go out cut short, under
// a length that says it is whole.
Status stillOfItsSize(const FileContent& file) {
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return readError(file, errno);
  if (static_cast<std::uint64_t>(status.st_size) != file.size) return changedSize(file);
  return Status::success();
}

// Copies what of `bytes`, which start at `from` in the body, lies at `at` and on.
std::size_t copyFrom(std::string_view bytes, std::uint64_t from, std::uint64_t at, std::span<char> into) {
  if (at < from || at - from >= bytes.size()) return 0;
  const std::size_t offset = static_cast<std::size_t>(at - from);
  const std::size_t n = std::min(into.size(), bytes.size() - offset);
  std::memcpy(into.data(), bytes.data() + offset, n);
  return n;
}

}  // namespace

Result<std::size_t> readBody(const RequestBody& body, std::uint64_t at, std::span<char> into) {
  const std::uint64_t fileStart = body.head.size();
  const std::uint64_t tailStart = fileStart + (body.file != nullptr ? body.file->size : 0);
  std::size_t filled = copyFrom(body.head, 0, at, into);
  at += filled;
  if (body.file != nullptr && filled < into.size() && at < tailStart) {
    const std::span<char> room = into.subspan(filled, std::min<std::uint64_t>(into.size() - filled, tailStart - at));
    const Result<std::size_t> read = readFileAt(*body.file, at - fileStart, room);
    if (!read) return read.error();
    filled += *read;
    at += *read;
    // The rest of the file comes with the next call.
    if (at < tailStart) return filled;
  }
  if (body.file != nullptr && at == tailStart) {
    if (Status same = stillOfItsSize(*body.file); !same.ok()) return same.error();
  }
  filled += copyFrom(body.tail, tailStart, at, into.subspan(filled));
  return filled;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* user) {
  ExchangeState& state = stateOf(user);
  return guarded(state.callbackFailure, size_t{CURL_READFUNC_ABORT}, [&]() -> size_t {
    const Result<std::size_t> read = readBody(state.request, state.request.sent, {buffer, size * count});
    if (!read) {
      state.request.unread = read.error();
      return CURL_READFUNC_ABORT;
    }
    state.request.sent += *read;
    return *read;
  });
}

bool refuseRewind(RequestBody& request) {
  if (request.sent == 0) return false;
  request.rewindRefused = true;
  return true;
}

// libcurl sends a request again on a fresh connection when a reused one dies before the
// answer. Once body bytes have left, the service may have taken the upload already, so the
// body is not rewound and the attempt fails instead of uploading the file twice. A request
// the server said it did not process is then sent again by exchange() itself.
int onSeekBody(void* user, curl_off_t offset, int origin) {
  ExchangeState& state = stateOf(user);
  if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
  return refuseRewind(state.request) ? CURL_SEEKFUNC_CANTSEEK : CURL_SEEKFUNC_OK;
}

}  // namespace kestrovan::http
