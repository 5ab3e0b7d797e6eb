#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmoranth_core::protocol {

// How a device presents itself; the hello, pairing and beacon records copy it field by field.
struct DeviceIdentity {
  std::string id;
  std::string name;
  std::string platform;
  std::uint16_t port = 0;
  std::optional<std::string> os;  // operating-system label, absent when unknown

  bool operator==(const DeviceIdentity&) const = default;
};

}  // namespace velmoranth_core::protocol
