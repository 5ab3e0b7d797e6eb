/*
 * Accepts loopback connections on a thread of its own until told to stop. That thread polls the
 * listening socket together with an eventfd, which stop() makes readable. The handler runs on the
 * accepting thread, so a slow one delays the next accept.
 */
#include "updater/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velmoranth_test {

int bound_loopback_socket() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    throw std::runtime_error("bind to 127.0.0.1 failed");
  }
  return socket;
}

// Port 0 at bind lets the system choose, so the real number has to be asked for, and turned from
// network to host byte order.
std::uint16_t local_port(int socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::uint16_t closed_loopback_port() {
  const int socket = bound_loopback_socket();
  const std::uint16_t port = local_port(socket);
  ::close(socket);
  return port;
}

LoopbackListener::LoopbackListener(std::function<void(int connection)> on_connection)
    : on_connection_(std::move(on_connection)) {
  listener_ = bound_loopback_socket();
  if (::listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
  port_ = local_port(listener_);
  stop_event_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because the loop uses both descriptors at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() {
  // The thread must have ended before the descriptors it polls are closed.
  stop();
  ::close(listener_);
  ::close(stop_event_);
}

void LoopbackListener::stop() {
  // Makes a second call harmless: owners stop early and the destructor stops again.
  if (!acceptor_.joinable()) return;
  // An eventfd takes an 8-byte integer. Nobody reads it back, so it stays readable for every
  // handler polling it.
  const std::uint64_t one = 1;
  (void)::write(stop_event_, &one, sizeof one);
  acceptor_.join();
}

void LoopbackListener::accept_loop() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_event_, POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
    if (waits[1].revents != 0) return;
    // Also reached after an interrupted poll, which is simply tried again.
    if ((waits[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) on_connection_(connection);
  }
}

}  // namespace velmoranth_test
