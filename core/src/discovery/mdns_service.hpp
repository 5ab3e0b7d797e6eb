#pragma once

// What this device announces by multicast DNS and what a resolved service of another device becomes.

#include <asio/ip/address.hpp>
#include <asio/ip/address_v4.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "discovery/dns_message.hpp"
#include "engine/services.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "protocol/device_identity.hpp"

namespace velmoranth_core::discovery {

inline constexpr std::string_view service_type = "_velmoranth._tcp.local.";
// Where browsers that look for every service type find ours.
inline constexpr std::string_view service_enumeration = "_services._dns-sd._udp.local.";
inline constexpr std::string_view default_peer_name = "Unknown";
inline constexpr std::string_view default_peer_platform = "unknown";

using TxtProperties = std::vector<std::pair<std::string, std::string>>;

// One service as this device registers it.
struct ServiceRegistration {
  std::string instance;  // the full service name: the escaped device id, then the service type
  std::string host;      // "velmoranth-" + the first 8 characters of the id + ".local."
  std::uint16_t port = 0;
  TxtProperties txt;  // id, name, platform, v, os, in this order

  bool operator==(const ServiceRegistration&) const = default;
};

ServiceRegistration service_registration(const protocol::DeviceIdentity& identity);

// The records that announce `registration`, with one A record per address: the PTRs of the service
// enumeration and of the service type, SRV, TXT and the addresses of the host. Record lifetimes are the usual
// ones of multicast DNS: 120 s for what names the host, 4500 s for the rest.
std::vector<dns::Record> service_records(const ServiceRegistration& registration,
                                         const std::vector<platform::Ipv4>& addresses);

// A service of the browsed type with everything a sighting needs.
struct ResolvedService {
  std::string instance;
  std::string host;
  std::uint16_t port = 0;
  // "key=value" strings split at the first "="; a string without one has no value.
  std::vector<std::pair<std::string, std::optional<std::string>>> txt;
  std::vector<asio::ip::address> addresses;  // in the order they arrived

  bool operator==(const ResolvedService&) const = default;
};

// The value of a TXT property, looked up without regard to letter case; the first one wins.
std::optional<std::string> txt_value(const ResolvedService& service, std::string_view key);

// The address a sighting carries: the first usable IPv4 candidate that lies in the subnet of one of this
// machine's interfaces (prefix lengths 1 to 32 count), else the first usable one; nothing without a usable
// candidate. Usable is an address of none of these interfaces and outside 0/8, 127/8, 169.254/16, 224/4 and
// 240/4 (255.255.255.255 included).
std::optional<asio::ip::address_v4> choose_address(const std::vector<asio::ip::address>& candidates,
                                                   const std::vector<platform::Ipv4Interface>& interfaces);

// The sighting a resolved service gives, or nothing: without an "id" property, with this device's own id,
// or without a usable address. The interfaces are listed only when a candidate lies outside the refused
// ranges.
std::optional<engine::DiscoveredPeer> sighting_from_service(
    std::string_view own_id, const ResolvedService& service,
    const std::function<std::vector<platform::Ipv4Interface>()>& list_interfaces);

}  // namespace velmoranth_core::discovery
