/*
 * Waits until the socket is readable, then takes one datagram from the system together with its
 * sender's address and port. A wait that turns out to have brought nothing starts over, and a
 * datagram larger than the caller's buffer comes back as an error.
 */
#include "discovery/datagram_receive.hpp"

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <system_error>

namespace velmoranth_core::discovery {

asio::awaitable<util::Result<Datagram>> receive_datagram(asio::ip::udp::socket& socket,
                                                         std::span<char> buffer) {
  for (;;) {
    std::error_code waited;
    co_await socket.async_wait(asio::socket_base::wait_read,
                               asio::redirect_error(asio::use_awaitable, waited));
    if (waited) co_return util::Error::from_os(waited);
    sockaddr_in source{};
    iovec piece{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    // MSG_DONTWAIT keeps a stale readiness from blocking the thread; the call then fails with
    // EAGAIN and the loop waits again.
    const ssize_t got = ::recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      co_return util::Error::from_errno(errno);
    }
    // Without this check the first part of a longer datagram would pass for a whole one.
    if ((message.msg_flags & MSG_TRUNC) != 0) {
      co_return util::Error::from_os(std::make_error_code(std::errc::message_size));
    }
    const asio::ip::address_v4 address(ntohl(source.sin_addr.s_addr));
    co_return Datagram{static_cast<std::size_t>(got), {address, ntohs(source.sin_port)}};
  }
}

}  // namespace velmoranth_core::discovery
