#pragma once

// A listening TCP socket on 127.0.0.1 (a port the system picks) whose thread hands every accepted connection
// to a handler, until stop().

#include <cstdint>
#include <functional>
#include <thread>

namespace velmoranth_test {

class LoopbackListener {
 public:
  // The handler owns the connection's descriptor and closes it.
  explicit LoopbackListener(std::function<void(int connection)> on_connection);
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }
  // Readable from stop() on, so that handlers blocked in poll() can end.
  int stop_event() const { return stop_event_; }
  // Ends accepting and waits for the accepting thread; handlers it started may still run.
  void stop();

 private:
  void accept_loop();

  std::function<void(int)> on_connection_;
  int listener_ = -1;
  int stop_event_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
};

// A socket bound to 127.0.0.1 on a port the system picks, not listening yet.
int bound_loopback_socket();
std::uint16_t local_port(int socket);

// A loopback port that nothing listens on: bound once by the system's choice, then closed.
std::uint16_t closed_loopback_port();

}  // namespace velmoranth_test
