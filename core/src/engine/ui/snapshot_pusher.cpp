#include "engine/ui/snapshot_pusher.hpp"

#include <cstdint>
#include <exception>

#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "engine/ui/snapshot.hpp"

namespace velmoranth_core::engine {

void send_snapshot(EventSink& sink, const Snapshot& snapshot) {
  run_or_log("event sink snapshot", [&] { sink.emit_snapshot(snapshot); });
}

asio::awaitable<void> snapshot_pusher_loop(Engine engine) {
  // The revision starts at 1, so the first push carries the history.
  std::uint64_t last_pushed = 0;
  for (;;) {
    co_await engine->snapshotNotify.wait();
    try {
      co_await engine->clock.sleep_for(engine->config.limits.snapshotDebounce);
      // Read before the build: a change between this read and the build is in this snapshot and makes the
      // next one carry the history again, so none is missed.
      const std::uint64_t revision = engine->historyRev.load();
      const Snapshot snapshot = build_snapshot(engine, revision != last_pushed);
      last_pushed = revision;
      send_snapshot(*engine->events, snapshot);
    } catch (...) {
      log_caught_exception("snapshot pusher", std::current_exception());
    }
  }
}

}  // namespace velmoranth_core::engine
