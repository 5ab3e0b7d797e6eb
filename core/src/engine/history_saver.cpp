#include "engine/history_saver.hpp"

#include <exception>
#include <utility>
#include <vector>

#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

asio::awaitable<void> history_saver_loop(Engine engine) {
  for (;;) {
    co_await engine->historySaveNotify.wait();
    try {
      co_await engine->clock.sleep_for(engine->config.limits.historySaveDelay);
      std::vector<store::HistoryEntry> copy =
          engine.with_state([](const EngineState& state) { return state.history; });
      // The writer logs its own failure; the next change tries again. The job is made before the co_await:
      // g++ 12 destroys a lambda temporary inside a co_await expression twice.
      auto write = [engine, copy = std::move(copy)] { store::history_save_blocking(copy, engine->store); };
      co_await engine->runtime.spawn_blocking(std::move(write));
    } catch (...) {
      log_caught_exception("history saver", std::current_exception());
    }
  }
}

}  // namespace velmoranth_core::engine
