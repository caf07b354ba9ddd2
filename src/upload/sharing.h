#pragma once
// What uploads running side by side share.

#include "http/transfer_loop.h"
#include "upload/start_gate.h"

namespace kestrovan::upload {

/// Both null for an upload on its own.
struct Sharing {
  /// Where the requests are sent, on the connections the uploads share.
  http::TransferLoop* loop = nullptr;
  /// Held back by a 429's wait.
  StartGate* gate = nullptr;
};

}  // namespace kestrovan::upload
