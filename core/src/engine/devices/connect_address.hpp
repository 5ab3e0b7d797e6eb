#pragma once

// Adding a device by the address the user typed: the address is chosen (parsed, or resolved as a host
// name), the device there answers a hello probe, and it enters the device table as added by address.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/name_resolver.hpp"
#include "protocol/device_identity.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// The port of a typed address that names none: the engine's own default TCP port.
inline constexpr std::uint16_t default_connect_port = 42901;

// A host name to resolve, and the port to probe at its address.
struct HostLookup {
  std::string host;
  std::uint16_t port = default_connect_port;

  bool operator==(const HostLookup&) const = default;
};

// What the typed text (white space around it ignored) names. Read strictly, the whole text: an IPv4
// address with ":port", a bracketed IPv6 address (a zone, numeric or an interface name, only inside the
// brackets) with ":port", or a bare IPv4 or IPv6 address (port 42901); anything else is a host name, split
// at its last ":" when it has one. A port is decimal 0-65535: any other port text of a host name fails with
// "invalid port value", and an empty text with "주소를 찾을 수 없습니다".
util::Result<std::variant<asio::ip::tcp::endpoint, HostLookup>> parse_typed_address(std::string_view typed);

// The socket address to probe for the typed text: as parsed, or the first IPv4 address the resolver gives
// for the host (its error as it stands; "주소를 찾을 수 없습니다" when it gives no IPv4 address). The resolver
// runs on the blocking pool.
asio::awaitable<util::Result<asio::ip::tcp::endpoint>> choose_connect_address(
    Engine engine, std::shared_ptr<platform::NameResolver> resolver, std::string typed);

// Probes the chosen address and records the device that answers (its hello's identity and port, the address
// probed, the added-by-address flag, its capabilities); the hello's identity. Every failure leaves the device
// table as it was; an answer from this device itself adds nothing.
asio::awaitable<util::Result<protocol::DeviceIdentity>> connect_address(
    Engine engine, std::shared_ptr<platform::NameResolver> resolver, std::string typed);

}  // namespace velmoranth_core::engine
