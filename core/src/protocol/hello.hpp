#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/device_identity.hpp"
#include "protocol/plain.hpp"

namespace velmoranth_core::protocol {

// Version of the hello, pairing and beacon records that this device writes; readers do not check it.
inline constexpr std::uint32_t record_version = 1;

// Capability words, compared byte for byte. "resume": the device continues an interrupted file transfer
// from an offset. "history": the device takes history syncs and pin changes.
inline constexpr std::string_view capability_resume = "resume";
inline constexpr std::string_view capability_history = "history";

// This device's hello: the identity, version 1 and both capability words.
Plain::Hello hello_message(const DeviceIdentity& identity);

}  // namespace velmoranth_core::protocol
