#pragma once

// The other end of a peer connection played by test code over plain blocking sockets on 127.0.0.1 (or an
// address of a test's own network namespace), so that a test writes and reads exactly the bytes it wants.
// The real-time limits only keep a broken test from hanging.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/hang_limit.hpp"

namespace velmoranth_test {

// The 4-byte big-endian length header followed by the body.
inline std::string frame_of(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(length >> shift));
  frame.append(body);
  return frame;
}

inline std::string header_of(std::uint32_t length) {
  std::string header;
  for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(length >> shift));
  return header;
}

class RawConnection {
 public:
  RawConnection() = default;
  explicit RawConnection(int fd) : fd_(fd) {}
  RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawConnection& operator=(RawConnection&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~RawConnection() { close(); }

  bool valid() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  bool send_frame(std::string_view body) { return send(frame_of(body)); }

  // Exactly `count` bytes; nothing when the stream ends first or the limit passes.
  std::optional<std::string> read_exact(std::size_t count, std::chrono::milliseconds limit = hang_limit) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
      if (!wait_readable(deadline)) return std::nullopt;
      char chunk[65536];
      const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
      if (got <= 0) return std::nullopt;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  // One frame's body.
  std::optional<std::string> read_frame(std::chrono::milliseconds limit = hang_limit) {
    const auto header = read_exact(4, limit);
    if (!header) return std::nullopt;
    std::uint32_t length = 0;
    for (const char byte : *header) length = (length << 8) | static_cast<std::uint8_t>(byte);
    return read_exact(length, limit);
  }

  // Whether the other side closed the connection (nothing more to read) within the limit. Bytes that
  // still arrive are skipped.
  bool closed_by_peer(std::chrono::milliseconds limit = hang_limit) {
    return last_read_at_end(limit).has_value();
  }

  // Whether the other side ended its stream in order within the limit: the end of the stream, not a reset
  // and not silence. Bytes that still arrive are skipped.
  bool ended_in_order(std::chrono::milliseconds limit = hang_limit) { return last_read_at_end(limit) == 0; }

  // Skips what arrives until a read gives nothing more: that read's result (0 at the end of the stream,
  // negative on a failure), or nothing when the limit passes first.
  std::optional<ssize_t> last_read_at_end(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (!wait_readable(deadline)) return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) return got;
    }
  }

  // Whether nothing can be read now, the stream still open.
  bool silent() {
    pollfd wanted{fd_, POLLIN, 0};
    return ::poll(&wanted, 1, 0) == 0;
  }

  std::uint16_t local_port() const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }

  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  bool wait_readable(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wanted{fd_, POLLIN, 0};
    return ::poll(&wanted, 1, static_cast<int>(left.count())) == 1;
  }

  int fd_ = -1;
};

inline int open_socket(const asio::ip::tcp::endpoint& at) {
  return ::socket(at.address().is_v6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// A connected client, from `from` when given (another loopback address, say, to play another host); an
// invalid connection when the connect failed.
inline RawConnection raw_connect(const asio::ip::tcp::endpoint& to,
                                 std::optional<asio::ip::address> from = std::nullopt) {
  const int fd = open_socket(to);
  if (fd < 0) return {};
  if (from) {
    const asio::ip::tcp::endpoint source(*from, 0);
    if (::bind(fd, static_cast<const sockaddr*>(source.data()), static_cast<socklen_t>(source.size())) != 0) {
      ::close(fd);
      return {};
    }
  }
  if (::connect(fd, static_cast<const sockaddr*>(to.data()), static_cast<socklen_t>(to.size())) != 0) {
    ::close(fd);
    return {};
  }
  return RawConnection(fd);
}

class RawListener {
 public:
  // On 127.0.0.1 with a system-chosen port. With a backlog of 0, one connection that is never accepted
  // fills the queue, and the connects after it hang with their handshakes dropped.
  explicit RawListener(int backlog = 16)
      : RawListener(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0), backlog) {}
  RawListener(asio::ip::tcp::endpoint at, int backlog) {
    fd_ = open_socket(at);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd_, static_cast<const sockaddr*>(at.data()), static_cast<socklen_t>(at.size())) != 0 ||
        ::listen(fd_, backlog) != 0) {
      ::close(std::exchange(fd_, -1));
      return;
    }
    asio::ip::tcp::endpoint bound = at;
    socklen_t size = static_cast<socklen_t>(bound.capacity());
    ::getsockname(fd_, static_cast<sockaddr*>(bound.data()), &size);
    endpoint_ = bound;
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;
  ~RawListener() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool valid() const { return fd_ >= 0; }
  const asio::ip::tcp::endpoint& endpoint() const { return endpoint_; }

  std::optional<RawConnection> accept(std::chrono::milliseconds limit = hang_limit) {
    pollfd wanted{fd_, POLLIN, 0};
    if (::poll(&wanted, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return RawConnection(fd);
  }

 private:
  int fd_ = -1;
  asio::ip::tcp::endpoint endpoint_;
};

// A port on 127.0.0.1 where nothing listens (it was bound a moment ago and let go).
inline asio::ip::tcp::endpoint closed_port() {
  RawListener listener;
  return listener.endpoint();
}

}  // namespace velmoranth_test
