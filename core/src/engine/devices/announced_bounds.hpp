#pragma once

// What this device keeps of the texts another device announces about itself, before it is authenticated:
// anyone on the network can announce anything, so nothing it sends may grow the device table, the pending
// pair requests or a notice without bound.

#include <cstddef>

#include "engine/engine_state.hpp"
#include "protocol/plain.hpp"

namespace velmoranth_core::engine {

// The longest platform word and operating-system label kept, in characters.
inline constexpr std::size_t max_announced_label_chars = 64;
// Capability words kept, at most, and the longest word kept, in bytes: a longer one is no word this device
// knows, and cutting it would make it another.
inline constexpr std::size_t max_announced_caps = 8;
inline constexpr std::size_t max_capability_bytes = 32;

// Each of these makes the announcement as this device keeps it: its name as kept_device_name keeps a
// device name, its platform and os cut to max_announced_label_chars characters, and (for a hello) its
// capability words past max_capability_bytes dropped and the first max_announced_caps of the others kept.
// False, leaving it as it came, when its id is not a UUID text: no device of this protocol makes such an id,
// and the announcement is refused whole.
[[nodiscard]] bool bound_announced(protocol::Plain::Hello& hello);
[[nodiscard]] bool bound_announced(protocol::Plain::PairingFields& fields);
[[nodiscard]] bool bound_announced(Sighting& sighting);

// The answer to a hello or pair request that bound_announced refused: "bad_request"/"invalid device id".
protocol::Plain invalid_device_id();

}  // namespace velmoranth_core::engine
