#pragma once

#include <asio/ip/tcp.hpp>

#include <string>

namespace velmoranth_core::engine {

// "192.168.1.20:42901", or "[fe80::2]:42901" for IPv6, as log lines name an address.
std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint);

}  // namespace velmoranth_core::engine
