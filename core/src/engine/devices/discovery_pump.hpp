#pragma once

#include <asio/awaitable.hpp>

#include <cstddef>

#include "engine/services.hpp"
#include "runtime/channel.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sightings that may wait for the pump; a source's sighting beyond them is dropped.
inline constexpr std::size_t discovery_channel_capacity = 256;

// The engine task that records every sighting of the discovery sources in the device table, one at a time
// in arrival order; a sighting that fails to be recorded is logged and the next one comes as usual. It ends
// when every source has let go of its sender.
asio::awaitable<void> discovery_pump_loop(Engine engine, runtime::Receiver<DiscoveredPeer> sightings);

}  // namespace velmoranth_core::engine
