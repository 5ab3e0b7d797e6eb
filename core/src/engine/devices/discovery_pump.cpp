/*
 * Moves sightings from the discovery channel into the device table, passing each through
 * bound_announced first and recording it as Announced, so it cannot move a paired device at once.
 */
#include "engine/devices/discovery_pump.hpp"

#include <utility>

#include "engine/devices/announced_bounds.hpp"
#include "engine/caught_exception.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> discovery_pump_loop(Engine engine, runtime::Receiver<DiscoveredPeer> sightings) {
  while (auto seen = co_await sightings.recv()) {
    run_or_log("discovery pump", [&] {
      Sighting sighting{.id = std::move(seen->id),
                        .name = std::move(seen->name),
                        .platform = std::move(seen->platform),
                        .os = std::move(seen->os),
                        .port = seen->port};
      // Only other members were moved out of seen, so its ip is still intact here.
      if (bound_announced(sighting))
        upsert_device(engine, std::move(sighting), seen->ip, SightingSource::Announced);
    });
  }
}

}  // namespace velmoranth_core::engine
