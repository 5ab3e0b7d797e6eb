#include "engine/state_saves.hpp"

#include <asio/awaitable.hpp>

#include "engine/engine.hpp"
#include "store/store.hpp"

namespace velmoranth_core::engine {

std::uint64_t stage_config(const Engine& engine, const EngineState& state) {
  return store::stage_config(engine->store, state.config);
}

std::uint64_t stage_outbox(const Engine& engine, const EngineState& state) {
  return store::stage_outbox(engine->store, state.outbox);
}

void write_staged(const Engine& engine) {
  for (store::StateFileWriter* file : {&engine->store.configFile, &engine->store.outboxFile}) {
    if (!file->claim_write()) continue;
    engine->runtime.spawn([engine, file]() -> asio::awaitable<void> {
      // Bound to a local first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
      auto write = [file] { file->write_staged(); };
      co_await engine->runtime.spawn_blocking(std::move(write));
    });
  }
}

}  // namespace velmoranth_core::engine
