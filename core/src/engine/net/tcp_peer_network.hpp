/*
 * Binds the engine's abstract network interface to the TCP functions of this namespace, so that
 * the engine can listen, probe, send entries and make sealed requests through a virtual call.
 */
#pragma once

// The engine's network layer over TCP: what the desktop application hands to engine start.

#include "engine/services.hpp"

namespace velmoranth_core::engine::net {

// Adds no fields: what a call needs arrives in its arguments, which are taken by value.
class TcpPeerNetwork final : public PeerNetwork {
 public:
  asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener) override;
  asio::awaitable<util::Result<protocol::Plain::Hello>> probe_peer(Engine engine,
                                                                   asio::ip::tcp::endpoint address) override;
  asio::awaitable<util::Status> send_entry_to_peer(Engine engine, PeerTarget target,
                                                   store::HistoryEntry entry, bool backlog) override;
  asio::awaitable<util::Status> secure_request(Engine engine, PeerTarget target,
                                               protocol::SecureMsg message) override;
};

}  // namespace velmoranth_core::engine::net
