/*
 * Forwards each call of the engine's network interface to the free function of the same name in
 * net. The members are plain functions, not coroutines: each hands back the awaitable it was
 * given, with the arguments moved on.
 */
#include "engine/net/tcp_peer_network.hpp"

#include <memory>
#include <utility>

#include "engine/engine.hpp"
#include "engine/net/accept_loop.hpp"
#include "engine/net/entry_send.hpp"
#include "engine/net/hello_probe.hpp"
#include "engine/net/secure_request.hpp"

namespace velmoranth_core::engine::net {

// The limits for unproven connections are filled in here, since the interface has no parameter for
// them.
asio::awaitable<void> TcpPeerNetwork::accept_loop(Engine engine, asio::ip::tcp::acceptor listener) {
  return net::accept_loop(std::move(engine), std::move(listener), default_unproven_limits());
}

asio::awaitable<util::Result<protocol::Plain::Hello>> TcpPeerNetwork::probe_peer(
    Engine engine, asio::ip::tcp::endpoint address) {
  // Without net:: the name would find this member itself, and the call would recurse.
  return net::probe_peer(std::move(engine), address);
}

asio::awaitable<util::Status> TcpPeerNetwork::send_entry_to_peer(Engine engine, PeerTarget target,
                                                                 store::HistoryEntry entry, bool backlog) {
  return net::send_entry_to_peer(std::move(engine), std::move(target), std::move(entry), backlog);
}

asio::awaitable<util::Status> TcpPeerNetwork::secure_request(Engine engine, PeerTarget target,
                                                             protocol::SecureMsg message) {
  return net::secure_request(std::move(engine), std::move(target), std::move(message));
}

}  // namespace velmoranth_core::engine::net
