/*
 * Brackets an IPv6 address, since its own colons would otherwise blur into the one before the
 * port.
 */
#include "engine/devices/endpoint_text.hpp"

namespace velmoranth_core::engine {

std::string endpoint_text(const asio::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

}  // namespace velmoranth_core::engine
