#include "http/exchange.h"

#include "http/curl_global.h"

namespace kestrovan::http {
namespace {

CURL* initialisedEasyHandle() {
  ensureCurlInitialised();
  return curl_easy_init();
}

}  // namespace

Exchange::Exchange() : easy(initialisedEasyHandle()) {
  state.easy = easy.get();
  state.errorBuffer = errorBuffer.data();
}

}  // namespace kestrovan::http
