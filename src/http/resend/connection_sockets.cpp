#include "http/resend/connection_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <map>
#include <string>

#include "http/resend/libcurl_capabilities.h"

namespace kestrovan::http {
namespace {

// The sockets opened for libcurl and still open, each with its number and, once it has one,
// its local address. Used by the loop's thread alone.
class SocketNames {
 public:
  void add(curl_socket_t socket) { open_[socket] = Named{.number = ++lastNumber_, .local = std::nullopt}; }

  int close(curl_socket_t socket) {
    open_.erase(socket);
    return ::close(socket);
  }

  std::optional<ConnectionId> withLocalAddress(std::string_view ip, int port) {
    for (auto& [socket, named] : open_) {
      // Asked once a socket has its port: its address stays until it closes.
      if (!named.local) named.local = localAddress(socket);
      if (named.local && named.local->port == port && named.local->ip == ip) return named.number;
    }
    return std::nullopt;
  }

 private:
  struct LocalAddress {
    std::string ip;
    int port = 0;
  };
  struct Named {
    ConnectionId number = 0;
    std::optional<LocalAddress> local;
  };

  // Nothing before the socket is bound, as it is once it begins to connect.
  static std::optional<LocalAddress> localAddress(curl_socket_t socket) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
    std::array<char, INET6_ADDRSTRLEN> text{};
    int port = 0;
    if (local.ss_family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
      ::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
      port = ntohs(v4.sin_port);
    } else if (local.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local);
      ::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
      port = ntohs(v6.sin6_port);
    }
    if (port == 0) return std::nullopt;
    return LocalAddress{.ip = text.data(), .port = port};
  }

  std::map<curl_socket_t, Named> open_;
  ConnectionId lastNumber_ = 0;
};

// Never destroyed: the process-wide pool closes its connections while the process exits.
SocketNames& socketNames() {
  static auto* names = new SocketNames;
  return *names;
}

int closeSocket(void*, curl_socket_t socket) { return socketNames().close(socket); }

}  // namespace

std::optional<ConnectionId> numberedConnectionOf(CURL* easy) {
#if LIBCURL_VERSION_NUM >= 0x080200
  curl_off_t number = -1;
  if (libcurlCapabilities().numbersConnections && curl_easy_getinfo(easy, CURLINFO_CONN_ID, &number) == CURLE_OK &&
      number >= 0) {
    return static_cast<ConnectionId>(number);
  }
#else
  static_cast<void>(easy);
#endif
  return std::nullopt;
}

curl_socket_t openSocket(const curl_sockaddr& address) {
  const curl_socket_t socket = ::socket(address.family, address.socktype, address.protocol);
  if (socket == CURL_SOCKET_BAD) return socket;
  // Not inherited by the children of a program that links the tool's code.
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  if (libcurlCapabilities().numbersConnections) return socket;
  try {
    socketNames().add(socket);
  } catch (...) {
    ::close(socket);
    errno = ENOMEM;
    return CURL_SOCKET_BAD;
  }
  return socket;
}

void forgetClosedSockets(OptionSetter& setter) { setter.set(CURL_OPTION(CURLOPT_CLOSESOCKETFUNCTION), closeSocket); }

std::optional<ConnectionId> connectionWithLocalAddress(const char* localIp, int localPort) {
  if (localIp == nullptr) return std::nullopt;
  return socketNames().withLocalAddress(localIp, localPort);
}

}  // namespace kestrovan::http
