#pragma once

// Sightings are not authenticated: one that places a paired device at another address is held back while
// the device is still there at the address in use, so that a forged beacon or hello cannot redirect what is
// sent to it.

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>

#include "engine/engine_state.hpp"
#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

class Engine;

struct HeldSighting {
  // The sighting waits; nothing of it is recorded now.
  bool held = false;
  // Where to probe the device now, when a probe is due.
  std::optional<asio::ip::tcp::endpoint> probe;
};

// Under the engine lock, for an unauthenticated sighting: holds it when it places a paired device whose row
// has an address and port at another address or port (the newest held one replaces an older one), and
// starts a probe of the row's address unless one runs or one started less than `probe_interval` ago.
HeldSighting hold_moved_sighting(EngineState& state, runtime::Clock::Instant now,
                                 runtime::Clock::Duration probe_interval, const Sighting& sighting,
                                 const asio::ip::address& address);

// Probes the paired device `id` at its address in use. It has gone only when it stays unreachable there:
// the connect fails, or another device answers, in two probes a probe interval apart. Then the held
// sighting moves the row, unconfirmed (logged at info level), unless the row moved meanwhile. A device that
// answers, or takes the connection and closes it or stays silent, is still there: the held sighting is
// dropped (logged at most once per refused_sighting_log_interval), and an answer is recorded as a sighting.
asio::awaitable<void> check_address_in_use(Engine engine, std::string id, asio::ip::tcp::endpoint in_use);

}  // namespace velmoranth_core::engine
