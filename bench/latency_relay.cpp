/*
 * Forwards TCP connections from a loopback port to a target port and delivers each chunk half a
 * round trip after it arrived. An accepting thread pairs each client with its own connection to
 * the target, and each direction then gets a reader and a writer thread that share a queue. An
 * empty chunk in that queue stands for the end of the stream. Shutting sockets down is what wakes
 * blocked threads, so the destructor does that before it joins them and closes descriptors last.
 */
#include "latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kestrovan::bench {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Without this, Nagle's algorithm could hold back small chunks and add delay beyond the one asked
// for.
void noDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process. A send may also take only part of the data, hence the loop.
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

LatencyRelay::LatencyRelay(int targetPort, std::chrono::milliseconds roundTrip)
    : targetPort_(targetPort), oneWay_(roundTrip / 2) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 64) != 0 || getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("latency relay: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = JoiningThread([this] { acceptLoop(); });
}

LatencyRelay::~LatencyRelay() {
  shutdown(listenFd_, SHUT_RDWR);
  // Once the acceptor has ended, no further sockets or threads can be added behind the steps
  // below.
  acceptor_.join();
  {
    const std::lock_guard lock(mutex_);
    for (int fd : sockets_) shutdown(fd, SHUT_RDWR);
  }
  threads_.clear();  // joins
  // Closing waits until the threads are joined, so none of them can touch a descriptor number that
  // has been reused.
  for (int fd : sockets_) close(fd);
  close(listenFd_);
}

void LatencyRelay::acceptLoop() {
  for (;;) {
    const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = loopback(targetPort_);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
      close(client);
      if (server >= 0) close(server);
      continue;
    }
    noDelay(client);
    noDelay(server);
    const std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    sockets_.push_back(server);
    startDirection(client, server);
    startDirection(server, client);
  }
}

// Called with mutex_ held. A reader stamps each chunk as it arrives; a writer sends it when due.
void LatencyRelay::startDirection(int from, int to) {
  // Held through a pointer, so the reference both threads keep stays valid when the container
  // grows.
  Direction& direction = *directions_.emplace_back(std::make_unique<Direction>());
  threads_.emplace_back([this, &direction, from] {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
      const std::lock_guard lock(direction.mutex);
      direction.chunks.push_back({std::chrono::steady_clock::now() + oneWay_,
                                  n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : std::string()});
      direction.arrived.notify_one();
      if (n <= 0) return;
    }
  });
  threads_.emplace_back([&direction, to] {
    for (;;) {
      Direction::Chunk chunk;
      {
        std::unique_lock lock(direction.mutex);
        direction.arrived.wait(lock, [&] { return !direction.chunks.empty(); });
        chunk = std::move(direction.chunks.front());
        direction.chunks.pop_front();
      }
      // Sleeping to a due time without the lock lets the reader go on stamping. With 30 ms one
      // way, chunks arriving at 0 and 5 ms leave at 30 and 35 ms, not 30 and 60.
      std::this_thread::sleep_until(chunk.due);
      if (chunk.data.empty() || !writeAll(to, chunk.data)) {
        // Only the sending side is shut, so the peer sees the end of the stream while the opposite
        // direction can still carry data.
        shutdown(to, SHUT_WR);
        return;
      }
    }
  });
}

}  // namespace kestrovan::bench
