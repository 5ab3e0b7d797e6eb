#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <span>

#include "util/result.hpp"

namespace velmoranth_core::discovery {

struct Datagram {
  std::size_t size = 0;
  asio::ip::udp::endpoint source;
};

// Waits until `socket` (non-blocking) is readable and reads one datagram into `buffer`. A datagram longer
// than the buffer is an error ("message too long") and its bytes are not handed out, so a cut-off beacon
// is never parsed.
asio::awaitable<util::Result<Datagram>> receive_datagram(asio::ip::udp::socket& socket,
                                                         std::span<char> buffer);

}  // namespace velmoranth_core::discovery
