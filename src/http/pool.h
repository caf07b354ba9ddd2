#pragma once
// The process-wide connection pool: one libcurl share of connections, DNS answers and
// TLS sessions. Every attempt of a run that uploads one file at a time uses a fresh easy
// handle on it, so idle connections are reused across attempts and files. Only that run, on
// its one thread, uses it (uploads side by side share a TransferLoop's connections instead),
// so it takes no locks.

#include <curl/curl.h>

namespace kestrovan::http {

/// The share every easy handle of the process attaches to; null if libcurl could not make one.
CURLSH* connectionPool();

}  // namespace kestrovan::http
