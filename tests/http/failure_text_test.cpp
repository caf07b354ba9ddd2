// Each cause of a failed send and the words its error uses, the ones common network tools use,
// met for real on loopback: closed ports, a listener whose queue is full, names the resolver
// refuses, a certificate from an untrusted CA and a handshake that never starts.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "http/client.h"
#include "loopback.h"
#include "send_and_wait.h"
#include "stand_in.h"

namespace kestrovan::http {
namespace {

using kestrovan::testing::freeLoopbackPort;
using kestrovan::testing::postAndWait;
using kestrovan::testing::SilentListener;
using kestrovan::testing::StandIn;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::Matcher;
using ::testing::MatchesRegex;

// A name the resolver refuses without asking a name server (a label longer than 63 bytes), so
// no query leaves the machine: a plain name under .invalid is sent to the configured server.
std::string unresolvableName() { return std::string(64, 'n') + ".invalid"; }

// A loopback listener that never accepts, its queue filled: a connection to it is never made,
// and libcurl's connect limit ends the attempt.
class FullListener {
 public:
  FullListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("listen on loopback failed");
    }
    port_ = ntohs(address.sin_port);
    // Connects until one is left waiting: the queue is full.
    for (int i = 0; i < 64; ++i) {
      const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      clients_.push_back(client);
      if (connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0) continue;
      pollfd waiting{.fd = client, .events = POLLOUT, .revents = 0};
      if (poll(&waiting, 1, 300) == 0) return;
    }
    throw std::runtime_error("the listener's queue never filled");
  }
  ~FullListener() {
    for (int client : clients_) close(client);
    close(fd_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
  std::vector<int> clients_;
};

class FailureTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { standIn_ = std::make_unique<StandIn>(); }
  static void TearDownTestSuite() { standIn_.reset(); }

  static const StandIn& standIn() { return *standIn_; }

 private:
  static inline std::unique_ptr<StandIn> standIn_;
};

struct Case {
  std::string label;
  std::string url;
  ClientSettings settings;
  Matcher<const std::string&> cause;
};

TEST_F(FailureTextTest, EachCauseIsWordedAsNetworkToolsWordIt) {
  const std::string closed = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  const std::string closedProxy = "127.0.0.1:" + std::to_string(freeLoopbackPort());
  const std::string closedPort = std::to_string(freeLoopbackPort());
  const std::string badName = unresolvableName();
  SilentListener silent;
  FullListener full;

  ClientSettings direct;
  direct.caFile = standIn().caFile();
  ClientSettings proxied = direct;
  proxied.proxy = {.httpProxy = "http://" + closedProxy, .httpsProxy = "http://" + closedProxy, .noProxy = ""};
  ClientSettings bypassed = proxied;
  bypassed.proxy.noProxy = "127.0.0.1";
  ClientSettings unknownProxy = direct;
  unknownProxy.proxy.httpProxy = "http://" + badName + ":3128";
  ClientSettings systemRoots = direct;
  systemRoots.caFile.clear();
  ClientSettings quickHandshake = direct;
  quickHandshake.tlsHandshakeTimeout = std::chrono::milliseconds(300);
  ClientSettings quickConnect = direct;
  quickConnect.connectTimeout = std::chrono::milliseconds(300);

  const Case cases[] = {
      {"refused: the address and port dialled", "http://" + closed + "/x", direct,
       Eq("dial tcp " + closed + ": connect: connection refused")},
      // libcurl resolves localhost itself, to both loopback addresses.
      {"refused, a name: the address it resolved to", "http://localhost:" + closedPort + "/x", direct,
       AnyOf(Eq("dial tcp 127.0.0.1:" + closedPort + ": connect: connection refused"),
             Eq("dial tcp [::1]:" + closedPort + ": connect: connection refused"))},
      {"proxy refused, http", "http://" + closed + "/x", proxied,
       Eq("proxyconnect tcp: dial tcp " + closedProxy + ": connect: connection refused")},
      {"proxy refused, https", "https://" + closed + "/x", proxied,
       Eq("proxyconnect tcp: dial tcp " + closedProxy + ": connect: connection refused")},
      {"proxy passed by NO_PROXY, host refused", "http://" + closed + "/x", bypassed,
       Eq("dial tcp " + closed + ": connect: connection refused")},
      {"unknown host", "https://" + badName + "/x", direct, Eq("dial tcp: lookup " + badName + ": no such host")},
      {"unknown proxy", "http://" + closed + "/x", unknownProxy,
       Eq("proxyconnect tcp: dial tcp: lookup " + badName + ": no such host")},
      {"connect limit", "http://127.0.0.1:" + std::to_string(full.port()) + "/x", quickConnect,
       Eq("dial tcp 127.0.0.1:" + std::to_string(full.port()) + ": i/o timeout")},
      // OpenSSL's reason stays after the colon.
      {"certificate from an untrusted CA", standIn().httpsUrl("/x"), systemRoots,
       MatchesRegex("tls: failed to verify certificate: [a-z][^:]+")},
      {"stalled handshake", "https://127.0.0.1:" + std::to_string(silent.port()) + "/x", quickHandshake,
       Eq("net/http: TLS handshake timeout")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<Response> answer = postAndWait(Client(c.settings), c.url, {{"Accept", "application/json"}}, "x");
    ASSERT_FALSE(answer) << answer->status;
    const std::string prefix = "Post \"" + c.url + "\": ";
    ASSERT_EQ(answer.error().text().substr(0, prefix.size()), prefix);
    EXPECT_THAT(answer.error().text().substr(prefix.size()), c.cause);
  }
  EXPECT_TRUE(standIn().requests().empty());
}

}  // namespace
}  // namespace kestrovan::http
