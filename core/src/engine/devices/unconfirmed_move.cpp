/*
 * Keeps an address check per device id in the engine state: the confirmed endpoint, and whether a
 * watch runs for it. begin_unconfirmed_move sets both, and watch_confirmed_address then probes
 * until the endpoint is cleared or the device answers there. The engine lock is free during each
 * sleep and probe, so the watch reads the state afresh every round and checks it again before
 * moving the row.
 */
#include "engine/devices/unconfirmed_move.hpp"

#include <exception>
#include <utility>

#include "engine/caught_exception.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/devices/endpoint_text.hpp"
#include "engine/engine.hpp"
#include "engine/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

using Endpoint = asio::ip::tcp::endpoint;

// The address the watch of `id` probes next; nothing ends the watch.
std::optional<Endpoint> confirmed_address_to_probe(const Engine& engine, const std::string& id) {
  return engine.with_state([&](EngineState& state) -> std::optional<Endpoint> {
    AddressCheck& check = state.addressChecks[id];
    if (check.confirmed && is_paired(state, id)) return check.confirmed;
    // Cleared under the same lock that found nothing to probe: a move beginning right after sees
    // no watch and asks for a new one.
    check.watching = false;
    return std::nullopt;
  });
}

void end_watch(const Engine& engine, const std::string& id) {
  engine.with_state([&](EngineState& state) { state.addressChecks[id].watching = false; });
}

// Moves the row of `id` back to `confirmed`, unless its move was settled otherwise meanwhile; the unconfirmed
// address it leaves.
std::optional<Endpoint> return_to_confirmed(const Engine& engine, const std::string& id,
                                            const Endpoint& confirmed) {
  return engine.with_state([&](EngineState& state) -> std::optional<Endpoint> {
    const auto check = state.addressChecks.find(id);
    const auto row = state.devices.find(id);
    // The probe ran without the lock, so the move may have been settled or another one begun
    // meanwhile. An empty `confirmed` also compares unequal and leaves the row alone.
    if (check == state.addressChecks.end() || check->second.confirmed != confirmed ||
        row == state.devices.end() || !row->second.address) {
      return std::nullopt;
    }
    const Endpoint left(*row->second.address, row->second.port);
    row->second.address = confirmed.address();
    row->second.port = confirmed.port();
    check->second.confirmed.reset();
    // The watch returns right after a successful move back, without calling end_watch.
    check->second.watching = false;
    return left;
  });
}

}  // namespace

std::optional<Endpoint> unconfirmed_move_from(const EngineState& state, std::string_view id) {
  const auto check = state.addressChecks.find(std::string(id));
  if (check == state.addressChecks.end()) return std::nullopt;
  return check->second.confirmed;
}

bool begin_unconfirmed_move(EngineState& state, const std::string& id, const Endpoint& from) {
  AddressCheck& check = state.addressChecks[id];
  // Moving from A to B and then to C keeps A, as B was never confirmed.
  if (!check.confirmed) check.confirmed = from;
  return !std::exchange(check.watching, true);
}

void end_unconfirmed_move(EngineState& state, std::string_view id) {
  const auto check = state.addressChecks.find(std::string(id));
  // `watching` stays set: a running watch clears it on its next round, or carries on with the new
  // endpoint if another move began first.
  if (check != state.addressChecks.end()) check->second.confirmed.reset();
}

bool answers_from_confirmed_address(const EngineState& state, std::string_view id, const Endpoint& at) {
  const auto confirmed = unconfirmed_move_from(state, id);
  return !confirmed || *confirmed == at;
}

asio::awaitable<void> watch_confirmed_address(Engine engine, std::string id) {
  try {
    for (;;) {
      co_await engine->clock.sleep_for(engine->config.limits.probeInterval);
      const auto confirmed = confirmed_address_to_probe(engine, id);
      if (!confirmed) co_return;
      auto hello = co_await engine->network->probe_peer(engine, *confirmed);
      if (!hello || hello->id != id) continue;
      const auto left = return_to_confirmed(engine, id, *confirmed);
      // The next round decides whether anything is left to watch.
      if (!left) continue;
      VM_LOG_INFO(log_target, "paired device {} moved back from {} to {}, where it answers again", id,
                  endpoint_text(*left), endpoint_text(*confirmed));
      engine->snapshotNotify.fire();
      record_hello_answer(engine, std::move(*hello), confirmed->address());
      co_return;
    }
  } catch (...) {
    // Only an exception leads past this point; each co_return above comes after `watching` was
    // cleared.
    log_caught_exception("address watch", std::current_exception());
  }
  // The next unconfirmed move starts another watch.
  end_watch(engine, id);
}

}  // namespace velmoranth_core::engine
