#pragma once

// Whether a device of this protocol listens at an address, and who it is.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "protocol/plain.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {
class Engine;
}

namespace velmoranth_core::engine::net {

// Connects within the probe's connect limit, sends this device's hello and reads the peer's hello within
// the probe's reply limit; the reply as bound_announced keeps it ("잘못된 응답" for any other message, and
// for a hello whose id is not a UUID text). A connect that failed carries the connect mark. Touches no
// state, logs nothing and never retries.
asio::awaitable<util::Result<protocol::Plain::Hello>> probe_peer(Engine engine,
                                                                 asio::ip::tcp::endpoint address);

}  // namespace velmoranth_core::engine::net
