#include "engine/net/tcp_peer_network.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

#include "engine/engine.hpp"
#include "engine/net/hello_probe.hpp"
#include "engine/net/secure_request.hpp"

namespace velmoranth_core::engine::net {

// Holds the port open; connections are closed as they come until they are served.
asio::awaitable<void> TcpPeerNetwork::accept_loop(Engine engine, asio::ip::tcp::acceptor listener) {
  for (;;) {
    auto accept = listener.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    auto [error, socket] = co_await std::move(accept);
    if (error) co_await engine->clock.sleep_for(engine->config.limits.net.acceptRetry);
  }
}

asio::awaitable<util::Result<protocol::Plain::Hello>> TcpPeerNetwork::probe_peer(
    Engine engine, asio::ip::tcp::endpoint address) {
  return net::probe_peer(std::move(engine), address);
}

asio::awaitable<util::Status> TcpPeerNetwork::send_entry_to_peer(Engine, PeerTarget, store::HistoryEntry,
                                                                 bool) {
  co_return util::Error(util::ErrorKind::Other, "sending entries is not available");
}

asio::awaitable<util::Status> TcpPeerNetwork::secure_request(Engine engine, PeerTarget target,
                                                             protocol::SecureMsg message) {
  return net::secure_request(std::move(engine), std::move(target), std::move(message));
}

}  // namespace velmoranth_core::engine::net
