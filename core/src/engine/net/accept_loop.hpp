#pragma once

// The server side of the peer protocol: every accepted connection gets a task of its own, whose first
// message decides what the connection is.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <memory>

#include "engine/net/connection_slots.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Accepts connections on `listener` for as long as the runtime runs, starting handle_connection for each
// one that finds a free slot in `slots` and closing the others at once. A failed accept is logged ("accept:
// {}") and tried again after the accept-retry pause.
asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener,
                                  std::shared_ptr<ConnectionSlots> slots);

// Serves one accepted connection: reads its first message within the first-frame limit and answers a hello
// with this device's hello, a pair request as the answering side of pairing, a secure frame with a secure
// session, and anything else with "bad_request"/"unexpected message". An error that ends it is logged at
// debug ("conn {address}: {error}").
asio::awaitable<void> handle_connection(Engine engine, asio::ip::tcp::socket socket,
                                        asio::ip::tcp::endpoint remote, ConnectionSlot slot);

}  // namespace velmoranth_core::engine::net
