#pragma once

// The server side of the peer protocol: every accepted connection gets a task of its own, whose first
// message decides what the connection is.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <memory>

#include "engine/net/connection_slots.hpp"
#include "engine/net/unproven_bytes.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// What the connections not yet proven share.
struct UnprovenLimits {
  std::shared_ptr<ConnectionSlots> slots;
  std::shared_ptr<UnprovenBytes> bytes;
};

// The production bounds: max_unproven_connections slots (max_unproven_per_address per address) and
// max_unproven_bytes (max_unproven_bytes_per_address per address).
UnprovenLimits default_unproven_limits();

// Accepts connections on `listener` for as long as the runtime runs, starting handle_connection for each
// with a slot of the limits' slots (which may push an older connection out). A failed accept is logged
// ("accept: {}") and tried again after the accept-retry pause.
asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener, UnprovenLimits limits);

// Serves one accepted connection: reads its first message within the first-frame limit and answers a hello
// with this device's hello (recording the sighting as bound_announced keeps it; a hello it refuses gets
// invalid_device_id and is not recorded), a pair request as the answering side of pairing, a secure frame
// with a secure session, and anything else with "bad_request"/"unexpected message". Its frames count against
// `bytes` until a sealed frame opened. It ends at once when a newcomer pushes its slot out while it waits for
// one of those frames. An error that ends it is logged at debug ("conn {address}: {error}", "pushed out for a
// newer connection" as one).
asio::awaitable<void> handle_connection(Engine engine, asio::ip::tcp::socket socket,
                                        asio::ip::tcp::endpoint remote, ConnectionSlot slot,
                                        std::shared_ptr<UnprovenBytes> bytes);

}  // namespace velmoranth_core::engine::net
