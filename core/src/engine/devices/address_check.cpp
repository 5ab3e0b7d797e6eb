#include "engine/devices/address_check.hpp"

#include <exception>
#include <utility>

#include "engine/caught_exception.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/devices/endpoint_text.hpp"
#include "engine/engine.hpp"
#include "engine/log_target.hpp"
#include "protocol/plain.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

using Endpoint = asio::ip::tcp::endpoint;

std::optional<Endpoint> address_in_use(const DeviceState& row) {
  if (!row.address || row.port == 0) return std::nullopt;
  return Endpoint(*row.address, row.port);
}

// What one probe tells of the device at an address.
struct Presence {
  enum class Kind {
    Answers,
    // It took the connection, then closed it or stayed silent: a device with all its slots taken, say.
    Busy,
    // Nothing took the connection, or another device answered.
    Gone,
  };
  Kind kind = Kind::Gone;
  std::optional<protocol::Plain::Hello> hello;
};

asio::awaitable<Presence> probe_presence(const Engine& engine, const std::string& id, const Endpoint& at) {
  auto hello = co_await engine->network->probe_peer(engine, at);
  if (!hello) {
    co_return Presence{.kind = hello.error().connect_failed() ? Presence::Kind::Gone : Presence::Kind::Busy,
                       .hello = std::nullopt};
  }
  if (hello->id != id) co_return Presence{.kind = Presence::Kind::Gone, .hello = std::nullopt};
  co_return Presence{.kind = Presence::Kind::Answers, .hello = std::move(*hello)};
}

// Stamps the second probe of `id`, unless its row left `in_use` meanwhile: then there is nothing to ask.
bool start_second_probe(const Engine& engine, const std::string& id, const Endpoint& in_use) {
  return engine.with_state([&](EngineState& state) {
    const auto row = state.devices.find(id);
    if (row == state.devices.end() || address_in_use(row->second) != in_use) return false;
    state.addressChecks[id].probedAt = engine->clock.now();
    return true;
  });
}

// A device counts as gone only when two probes a probe interval apart find it gone.
asio::awaitable<Presence> probe_twice_when_gone(const Engine& engine, const std::string& id,
                                                const Endpoint& in_use) {
  Presence first = co_await probe_presence(engine, id, in_use);
  if (first.kind != Presence::Kind::Gone) co_return first;
  co_await engine->clock.sleep_for(engine->config.limits.probeInterval);
  if (!start_second_probe(engine, id, in_use)) co_return first;
  co_return co_await probe_presence(engine, id, in_use);
}

// What the probes' end does once the lock is released.
struct ProbeOutcome {
  std::optional<Sighting> held;
  std::optional<asio::ip::address> heldAddress;
  bool log_refusal = false;
};

ProbeOutcome end_probe(const Engine& engine, const std::string& id, const Endpoint& in_use, bool gone) {
  return engine.with_state([&](EngineState& state) {
    ProbeOutcome outcome;
    const auto check = state.addressChecks.find(id);
    if (check == state.addressChecks.end()) return outcome;
    check->second.probing = false;
    std::optional<Sighting> held = std::exchange(check->second.held, std::nullopt);
    std::optional<asio::ip::address> held_address = std::exchange(check->second.heldAddress, std::nullopt);
    if (!held || !held_address) return outcome;
    if (!gone) {
      const auto now = engine->clock.now();
      const auto& warned = check->second.warnedAt;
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
  if (!in_use || *in_use == Endpoint(address, sighting.port)) return {};
  AddressCheck& check = state.addressChecks[sighting.id];
  HeldSighting outcome{.held = true, .probe = std::nullopt};
  const bool probed_lately =
      check.probedAt && now - *check.probedAt < probe_interval && now >= *check.probedAt;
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
  // Otherwise the device was there at its address in use less than a probe interval ago: refused as it comes.
  return outcome;
}

asio::awaitable<void> check_address_in_use(Engine engine, std::string id, Endpoint in_use) {
  bool ended = false;
  try {
    Presence presence = co_await probe_twice_when_gone(engine, id, in_use);
    const bool gone = presence.kind == Presence::Kind::Gone;
    ProbeOutcome outcome = end_probe(engine, id, in_use, gone);
    ended = true;
    if (outcome.held && gone) {
      const Endpoint announced(*outcome.heldAddress, outcome.held->port);
      if (upsert_device(engine, std::move(*outcome.held), *outcome.heldAddress,
                        SightingSource::Unconfirmed)) {
        VM_LOG_INFO(log_target,
                    "paired device {} moved from {} to {}, where it was announced: two probes found "
                    "it gone from {}",
                    id, endpoint_text(in_use), endpoint_text(announced), endpoint_text(in_use));
      }
    } else if (outcome.held && outcome.log_refusal) {
      VM_LOG_WARN(log_target, "paired device {} announced at {}: kept at {}, {}", id,
                  endpoint_text(Endpoint(*outcome.heldAddress, outcome.held->port)), endpoint_text(in_use),
                  presence.hello ? "where it still answers" : "which still takes connections");
    }
    if (presence.hello) record_hello_answer(engine, std::move(*presence.hello), in_use.address());
  } catch (...) {
    log_caught_exception("address check", std::current_exception());
    // The held sighting goes with the check that failed, so that the next sighting starts another.
    if (!ended) static_cast<void>(end_probe(engine, id, in_use, false));
  }
}

}  // namespace velmoranth_core::engine
