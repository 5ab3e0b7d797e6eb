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
#include "protocol/plain.hpp"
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

// At most this often per paired device a refused sighting is logged.
inline constexpr runtime::Clock::Duration refused_sighting_log_interval = std::chrono::minutes(1);

// Where a sighting comes from, which decides whether it may move a paired device at once.
enum class SightingSource {
  // A beacon, multicast DNS, a hello or pair request that came in, a probe's answer: anyone could send it.
  Announced,
  // The device the user connected to by address; its row counts as added by address.
  Typed,
  // The address is the device's by other means: the device this one just paired with there.
  Confirmed,
  // A sighting held back until the address in use stayed unreachable: it moves the row, but the paired
  // record keeps the address in use as the confirmed one (unconfirmed_move.hpp).
  Unconfirmed,
};

bool is_online(const DeviceState& device, runtime::Clock::Instant now);

bool is_paired(const EngineState& state, std::string_view id);

// The row of a paired peer that has not been seen: its stored name, platform and port, no capabilities.
DeviceState unseen_peer_row(const store::PairedPeer& peer, runtime::Clock::Instant now,
                            std::optional<asio::ip::address> address);

// Records a sighting of the device at `address`: inserts or refreshes its row (an absent os keeps the known
// one; a row added by address stays so) and stamps it seen now. A sighting of this device itself is
// ignored. An announced sighting that places a paired device at another address or port than its row's
// (the address in use) changes nothing yet: it is held, and a hello probe of the address in use starts
// (at most one per device per probe interval, none while one runs); unless the probes find the device gone
// (check_address_in_use) the held sighting is refused (logged at most once per
// refused_sighting_log_interval), otherwise it takes effect, unconfirmed. For a paired peer the remembered address and port follow a sighting that took
// effect while its row stands at a confirmed address (saved at once, or at the end of the peer's
// address_save_interval when one saved it lately), but never its name or platform: sightings are not
// authenticated, so those change only through apply_authenticated_origin. A typed or confirmed sighting
// confirms the address it brings.
// Wakes the scheduler when the device has queued items, and the snapshot pusher when the row is new, was
// offline or changed. When a new unpaired row not added by address would pass max_unpaired_devices, the
// one seen longest ago goes. True when the sighting was recorded; false when it was ignored or held, and
// then nothing else it brought (capabilities, say) belongs to the row either.
bool upsert_device(const Engine& engine, Sighting sighting, const asio::ip::address& address,
                   SightingSource source);

// Replaces the capabilities of the device's row; a device without a row is not added.
void set_device_caps(const Engine& engine, std::string_view id, std::vector<std::string> caps);

// The hello with which the device at `address` answered a probe, as an announced sighting; the capabilities
// it names replace the row's when the sighting was recorded.
void record_hello_answer(const Engine& engine, protocol::Plain::Hello hello, const asio::ip::address& address);

// A secure frame from the paired `peer` arrived from `address`: the row (made from the paired record when
// missing) takes the address and is stamped seen now; its announced name, platform, os and port stay. When
// the row stood at an unconfirmed address, the frame settles it: from that address it confirms the move,
// which the paired record then remembers (saved as a sighting's is); from any other the row takes back the
// port of its confirmed address.
void mark_peer_seen(const Engine& engine, const store::PairedPeer& peer, const asio::ip::address& address);

// The paired peers, in configuration order, that are online and listed "history" in their hello.
std::vector<std::string> history_peers_online(const EngineState& state, runtime::Clock::Instant now);

// A clip opened in a secure session from the paired peer `peer_id`: when the clip names that peer as its
// origin, its non-empty origin name and platform become the paired record's name and platform (saved).
void apply_authenticated_origin(const Engine& engine, std::string_view peer_id,
                                const protocol::ClipMeta& clip);

}  // namespace velmoranth_core::engine
