#pragma once

// The table of devices the engine knows on the network, fed by every sign that a device is alive.

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_state.hpp"
#include "protocol/secure.hpp"
#include "runtime/clock.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// A device counts as online while its last sighting is younger than this (or stamped later than now).
inline constexpr runtime::Clock::Duration online_window = std::chrono::seconds(15);

// A sighting saves a paired peer's moved address at most this often per peer, and a move within the interval
// when it ends: sightings are not authenticated, and each save is a write flushed to the disk.
inline constexpr runtime::Clock::Duration address_save_interval = std::chrono::seconds(5);

// Rows that are neither paired nor added by address, at most: a flood of forged sightings cannot grow the
// table without end.
inline constexpr std::size_t max_unpaired_devices = 256;

// What a device announced about itself.
struct Sighting {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> os;
  std::uint16_t port = 0;

  bool operator==(const Sighting&) const = default;
};

bool is_online(const DeviceState& device, runtime::Clock::Instant now);

bool is_paired(const EngineState& state, std::string_view id);

// The row of a paired peer that has not been seen: its stored name, platform and port, no capabilities.
DeviceState unseen_peer_row(const store::PairedPeer& peer, runtime::Clock::Instant now,
                            std::optional<asio::ip::address> address);

// Records a sighting of the device at `address`: inserts or refreshes its row (an absent os keeps the known
// one; `manual` is kept once set) and stamps it seen now. A sighting of this device itself is ignored. For a
// paired peer the remembered address and port follow the sighting (saved at once, or at the end of the
// peer's address_save_interval when one saved it lately), but never its name or platform: sightings are not
// authenticated, so those change only through apply_authenticated_origin. Wakes the scheduler when the
// device has queued items, and the snapshot pusher when the row is new, was offline or changed. When a new
// unpaired, non-manual row would pass max_unpaired_devices, the one seen longest ago goes.
void upsert_device(const Engine& engine, Sighting sighting, const asio::ip::address& address, bool manual);

// Replaces the capabilities of the device's row; a device without a row is not added.
void set_device_caps(const Engine& engine, std::string_view id, std::vector<std::string> caps);

// A secure frame from the paired `peer` arrived from `address`: the row (made from the paired record when
// missing) takes the address and is stamped seen now; its announced name, platform, os and port stay.
void mark_peer_seen(const Engine& engine, const store::PairedPeer& peer, const asio::ip::address& address);

// The paired peers, in configuration order, that are online and listed "history" in their hello.
std::vector<std::string> history_peers_online(const EngineState& state, runtime::Clock::Instant now);

// A clip opened in a secure session from the paired peer `peer_id`: when the clip names that peer as its
// origin, its non-empty origin name and platform become the paired record's name and platform (saved).
void apply_authenticated_origin(const Engine& engine, std::string_view peer_id,
                                const protocol::ClipMeta& clip);

}  // namespace velmoranth_core::engine
