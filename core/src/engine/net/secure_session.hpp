#pragma once

// Serving one sealed message from a paired device: the connection's first frame named the sender, the
// sealed frame follows.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>

#include <string>

#include "engine/net/connection_slots.hpp"
#include "engine/net/framed_conn.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Checks that `from` is paired (else "unknown_peer"/"not paired", before the sealed frame is read), reads
// the sealed frame within the sealed-frame limit and opens it under the pair's key with `from` as
// associated data ("decrypt_failed"/"" when it does not open), decodes the message ("bad_request" with the
// reader's text) and acts on it, answering with one clear reply. `slot` is given back once the frame has
// opened: only then has the sender shown that it holds the key. Refusals that were answered end in success;
// what ends the session without a reply (a stored key that is unusable, a read or time-out, a reply that
// cannot be written) is its error.
asio::awaitable<util::Status> secure_session(Engine engine, FramedConn conn, std::string from,
                                             asio::ip::address address, ConnectionSlot slot);

}  // namespace velmoranth_core::engine::net
