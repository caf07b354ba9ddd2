#pragma once
// The process-wide connection pool: one libcurl share of connections, DNS answers and
// TLS sessions. Every attempt uses a fresh easy handle on it, so idle connections are
// reused across attempts and files. Used from one thread only, so it takes no locks.

#include <curl/curl.h>

namespace kestrovan::http {

/// The share every easy handle of the process attaches to; null if libcurl could not make one.
CURLSH* connectionPool();

}  // namespace kestrovan::http
