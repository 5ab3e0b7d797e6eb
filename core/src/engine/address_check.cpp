/*
 * Keeps a paired device at its address in use for as long as it answers there, even when a
 * sighting names another. hold_moved_sighting sets such a sighting aside and decides whether a
 * probe is due, check_address_in_use runs the probe, and end_probe settles the result under the
 * state lock. They share one AddressCheck per device id, whose `probing` flag admits one probe at
 * a time. A caller that gets an endpoint in `probe` has to run the check, as end_probe is what
 * clears the flag.
 */
#include "engine/address_check.hpp"

#include <exception>
#include <utility>

#include "engine/caught_exception.hpp"
#include "engine/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

using Endpoint = asio::ip::tcp::endpoint;

std::string endpoint_text(const asio::ip::address& address, std::uint16_t port) {
  const std::string text = address.to_string();
  return address.is_v6() ? "[" + text + "]:" + std::to_string(port) : text + ":" + std::to_string(port);
}

// Nothing without an address or with port 0, since there is then no endpoint to probe.
std::optional<Endpoint> address_in_use(const DeviceState& row) {
  if (!row.address || row.port == 0) return std::nullopt;
  return Endpoint(*row.address, row.port);
}

// What the probe's end does once the lock is released.
struct ProbeOutcome {
  std::optional<Sighting> held;
  std::optional<asio::ip::address> heldAddress;
  bool log_refusal = false;
};

// Only decides; logging and device updates are left to the caller, outside the lock. The held
// sighting is taken out, so it is used at most once.
ProbeOutcome end_probe(const Engine& engine, const std::string& id, const Endpoint& in_use, bool answered) {
  return engine.with_state([&](EngineState& state) {
    ProbeOutcome outcome;
    const auto check = state.addressChecks.find(id);
    if (check == state.addressChecks.end()) return outcome;
    // Cleared before the early returns below, so that a later sighting can start a new probe.
    check->second.probing = false;
    std::optional<Sighting> held = std::exchange(check->second.held, std::nullopt);
    std::optional<asio::ip::address> held_address = std::exchange(check->second.heldAddress, std::nullopt);
    if (!held || !held_address) return outcome;
    if (answered) {
      const auto now = engine->clock.now();
      const auto& warned = check->second.warnedAt;
      // The last condition covers a clock that went back, which would otherwise silence the
      // warning until it caught up.
      outcome.log_refusal = !warned || now - *warned >= refused_sighting_log_interval || now < *warned;
      if (outcome.log_refusal) check->second.warnedAt = now;
      outcome.heldAddress = std::move(held_address);
      outcome.held = std::move(held);
      return outcome;
    }
    // The row may have moved meanwhile (a secure frame from the device, say): then the held sighting speaks
    // of an address that is no longer the question.
    const auto row = state.devices.find(id);
    if (row == state.devices.end() || address_in_use(row->second) != in_use) return outcome;
    outcome.held = std::move(held);
    outcome.heldAddress = std::move(held_address);
    return outcome;
  });
}

}  // namespace

HeldSighting hold_moved_sighting(EngineState& state, runtime::Clock::Instant now,
                                 runtime::Clock::Duration probe_interval, const Sighting& sighting,
                                 const asio::ip::address& address) {
  const auto row = state.devices.find(sighting.id);
  if (row == state.devices.end() || !is_paired(state, sighting.id)) return {};
  const auto in_use = address_in_use(row->second);
  // The port counts as well: the same address with a new port is a move.
  if (!in_use || *in_use == Endpoint(address, sighting.port)) return {};
  AddressCheck& check = state.addressChecks[sighting.id];
  HeldSighting outcome{.held = true, .probe = std::nullopt};
  const bool probed_lately =
      check.probedAt && now - *check.probedAt < probe_interval && now >= *check.probedAt;
  // A newer sighting replaces the one held while the probe runs, so the outcome applies to the
  // latest.
  if (check.probing) {
    check.held = sighting;
    check.heldAddress = address;
  } else if (!probed_lately) {
    check.held = sighting;
    check.heldAddress = address;
    check.probing = true;
    check.probedAt = now;
    outcome.probe = in_use;
  }
  // Otherwise the device answered at its address in use less than a probe interval ago: refused as it comes.
  return outcome;
}

// Takes its arguments by value, because the coroutine may outlive the caller's variables.
asio::awaitable<void> check_address_in_use(Engine engine, std::string id, Endpoint in_use) {
  auto hello = co_await engine->network->probe_peer(engine, in_use);
  // A hello with another id means that a different device now has the address, which counts as no
  // answer.
  const bool answered = hello && hello->id == id;
  try {
    ProbeOutcome outcome = end_probe(engine, id, in_use, answered);
    if (answered) {
      // end_probe sets this only along with both held fields, so they can be dereferenced.
      if (outcome.log_refusal) {
        VM_LOG_WARN(log_target, "paired device {} announced at {}: kept at {}, where it still answers", id,
                    endpoint_text(*outcome.heldAddress, outcome.held->port),
                    endpoint_text(in_use.address(), in_use.port()));
      }
      record_hello_answer(engine, std::move(*hello), in_use.address());
    } else if (outcome.held) {
      upsert_device(engine, std::move(*outcome.held), *outcome.heldAddress, SightingSource::Confirmed);
    }
  } catch (...) {
    log_caught_exception("address check", std::current_exception());
  }
}

}  // namespace velmoranth_core::engine
