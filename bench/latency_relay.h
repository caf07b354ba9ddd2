#pragma once
// A TCP relay on 127.0.0.1 that holds every chunk of data for half a round-trip time in each
// direction, so that a run on loopback meets the round trips of a distant service.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "joining_thread.h"

namespace kestrovan::bench {

class LatencyRelay {
 public:
  /// Listens on a free loopback port and relays each connection to 127.0.0.1:`targetPort`.
  LatencyRelay(int targetPort, std::chrono::milliseconds roundTrip);
  /// Cuts every connection and waits for its threads.
  ~LatencyRelay();
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  int port() const { return port_; }

 private:
  // One direction of one connection: chunks read, each due half a round trip after it arrived.
  struct Direction {
    struct Chunk {
      std::chrono::steady_clock::time_point due;
      std::string data;  // empty: the sender closed its side
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Chunk> chunks;
  };

  void acceptLoop();
  void startDirection(int from, int to);

  int targetPort_;
  std::chrono::milliseconds oneWay_;
  int listenFd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::unique_ptr<Direction>> directions_;
  std::vector<JoiningThread> threads_;
  JoiningThread acceptor_;
};

}  // namespace kestrovan::bench
