#pragma once
// A name for each connection libcurl makes, unique for the whole run, so that what the server
// said on one connection (a GOAWAY) is applied to that connection and no other.

#include <cstdint>

namespace kestrovan::http {

using ConnectionId = std::int64_t;

}  // namespace kestrovan::http
