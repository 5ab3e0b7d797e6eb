#include "engine/state_saves.hpp"

#include <asio/awaitable.hpp>

#include "engine/engine.hpp"
#include "engine/failure_text.hpp"
#include "engine/notices.hpp"
#include "store/store.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

std::string file_name_of(const store::StateFileWriter& file) { return file.path().filename().string(); }

// Writes what `file` has staged, and while its newest content did not land, again after each retry interval.
// The first failure of a run of them is told; the others are only logged.
asio::awaitable<void> write_until_landed(Engine engine, store::StateFileWriter* file, bool told) {
  bool waited = told;
  for (;;) {
    if (waited) co_await engine->clock.sleep_for(engine->config.limits.stateWriteRetry);
    // Bound to a local first: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    auto write = [file] { file->write_staged(); };
    co_await engine->runtime.spawn_blocking(std::move(write));
    if (!file->claim_retry()) break;
    const std::optional<util::Error> failure = file->unlanded_failure();
    if (failure && !told) {
      VM_LOG_WARN(log_target, "{} save: {}", file_name_of(*file), failure->full());
      send_notice(*engine->events, Notice{Notice::Error{state_write_failure_text(file_name_of(*file), *failure)}});
      told = true;
    } else if (failure) {
      VM_LOG_DEBUG(log_target, "{} save: {}", file_name_of(*file), failure->full());
    }
    waited = true;
  }
  if (told && !file->unlanded_failure()) VM_LOG_INFO(log_target, "{} saved again", file_name_of(*file));
}

}  // namespace

std::uint64_t stage_config(const Engine& engine, const EngineState& state) {
  return store::stage_config(engine->store, state.config);
}

std::uint64_t stage_outbox(const Engine& engine, const EngineState& state) {
  return store::stage_outbox(engine->store, state.outbox);
}

std::uint64_t stage_received_clips(const Engine& engine, const EngineState& state) {
  return store::stage_received_clips(engine->store, state.receivedClips);
}

void write_staged(const Engine& engine) {
  for (store::StateFileWriter* file :
       {&engine->store.configFile, &engine->store.outboxFile, &engine->store.receivedClipsFile}) {
    if (file->claim_write()) engine->runtime.spawn(write_until_landed(engine, file, false));
  }
}

void retry_state_write(const Engine& engine, store::StateFileWriter& file) {
  if (file.claim_retry()) engine->runtime.spawn(write_until_landed(engine, &file, true));
}

}  // namespace velmoranth_core::engine
