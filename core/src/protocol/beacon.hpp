#pragma once

// The discovery record a device broadcasts in one UDP datagram and sends back to devices it hears.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/device_identity.hpp"
#include "util/result.hpp"

namespace velmoranth_core::protocol {

inline constexpr std::string_view beacon_app = "velmoranth";

// Compact JSON keys, in this order: "app", "v", "id", "name", "platform", "port", "os" (only when present,
// never null).
struct Beacon {
  std::string app;
  std::uint32_t v = 0;
  std::string id;
  std::string name;
  std::string platform;
  std::uint16_t port = 0;
  std::optional<std::string> os;

  bool operator==(const Beacon&) const = default;
};

Beacon make_beacon(const DeviceIdentity& identity);

std::string encode_beacon(const Beacon& beacon);

util::Result<Beacon> decode_beacon(std::string_view datagram);

// Whether a decoded beacon names another installation of this program: the application word matches
// exactly and the id is not this device's own. The version is not checked.
bool beacon_accepted(const Beacon& beacon, std::string_view own_id);

}  // namespace velmoranth_core::protocol
