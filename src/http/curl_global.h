#pragma once
// libcurl's process-wide initialisation, done once before the first handle and undone at exit.

namespace kestrovan::http {

/// Initialises libcurl on the first call; the cleanup runs when the process exits.
void ensureCurlInitialised();

}  // namespace kestrovan::http
