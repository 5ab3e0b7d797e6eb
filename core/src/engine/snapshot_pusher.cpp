#include "engine/snapshot_pusher.hpp"

#include <cstdint>

#include "engine/engine.hpp"
#include "engine/snapshot.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> snapshot_pusher_loop(Engine engine) {
  // The revision starts at 1, so the first push carries the history.
  std::uint64_t last_pushed = 0;
  for (;;) {
    co_await engine->snapshotNotify.wait();
    co_await engine->clock.sleep_for(engine->config.limits.snapshotDebounce);
    // Read before the build: a change between this read and the build is in this snapshot and makes the
    // next one carry the history again, so none is missed.
    const std::uint64_t revision = engine->historyRev.load();
    const Snapshot snapshot = build_snapshot(engine, revision != last_pushed);
    last_pushed = revision;
    engine->events->emit_snapshot(snapshot);
  }
}

}  // namespace velmoranth_core::engine
