#pragma once

// The engine's own check of the device table, besides what discovery reports: every probe interval it ends
// a timed pause whose time is up, forgets unpaired devices that went quiet, refreshes the user interface
// when the set of online devices changed, and asks stale devices (and paired ones whose capabilities are
// still unknown) for a hello.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <string>

#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

class Engine;

// A device not seen for longer than this is probed.
inline constexpr runtime::Clock::Duration probe_stale_after = std::chrono::seconds(8);
// A paired device whose capabilities are unknown is probed at most this often.
inline constexpr runtime::Clock::Duration caps_probe_every = std::chrono::seconds(30);
// An unpaired device not added by address is forgotten once quiet for this long.
inline constexpr runtime::Clock::Duration forget_unpaired_after = std::chrono::seconds(60);

// One pass: ends an expired timed pause, then updates the table under the engine lock, wakes the snapshot
// pusher when a device was forgotten or the online set changed, and starts one probe_task per target
// without waiting for it.
void probe_tick(const Engine& engine);

// One hello round trip with the device `id` at `address`. An answer from that device records it as seen,
// with what it announced and its capabilities; a failure, or an answer from another device, changes nothing.
asio::awaitable<void> probe_task(Engine engine, std::string id, asio::ip::tcp::endpoint address);

// When the tick after the one due at `deadline` is due, on that deadline's grid of `interval`: the next grid
// point, or the first one after `now` when `now` has passed that already.
runtime::Clock::Instant next_grid_point(runtime::Clock::Instant deadline, runtime::Clock::Instant now,
                                        runtime::Clock::Duration interval);

// probe_tick at once and then on a grid of the probe interval: a late tick does not shift the later ones,
// and the ticks missed while the loop could not run are skipped, not made up for. A tick that fails is logged
// and the next one comes as usual. Runs for the life of the engine.
asio::awaitable<void> probe_loop(Engine engine);

}  // namespace velmoranth_core::engine
