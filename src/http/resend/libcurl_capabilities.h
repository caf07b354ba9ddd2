#pragma once
// What the tool may ask of libcurl, decided once from the libcurl it was compiled against and the
// one it runs with. The two differ when a package built on one release is installed on another;
// a feature counts only when both have it, since the compiled headers decide which calls exist.

#include <span>
#include <string>

namespace kestrovan::http {

/// libcurl's packed version number: 0xXXYYZZ for XX.YY.ZZ.
using LibcurlVersion = unsigned int;

struct LibcurlCapabilities {
  /// libcurl numbers its connections (CURLINFO_CONN_ID); otherwise the tool numbers its sockets.
  bool numbersConnections = false;
  /// libcurl's HTTP/2 trace, which names each refused stream, can be turned on.
  bool tracesHttp2 = false;
  /// libcurl sends streams on a new HTTP/2 connection before it has read the server's settings
  /// (before 8.3), so the loop holds other transfers back until they are known
  /// (new_connection_gate.h).
  bool holdsStreamsUntilSettings = false;
  /// A request the server provably did not process may be sent again.
  bool resends = false;
  /// Why resends are off, for --verbose; empty while they are on.
  std::string resendsOffReason;
};

/// The decision itself. `verified` holds the libcurl releases (major.minor, packed as 0xXXYY)
/// whose reports of refused streams the resend rules were checked against.
LibcurlCapabilities decideCapabilities(LibcurlVersion compiled, LibcurlVersion running,
                                       std::span<const LibcurlVersion> verified);

/// The decision for this process, made on first use.
const LibcurlCapabilities& libcurlCapabilities();

}  // namespace kestrovan::http
