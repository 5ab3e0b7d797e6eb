#include "engine/devices/probe_loop.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/caught_exception.hpp"
#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"

namespace velmoranth_core::engine {

namespace {

using Instant = runtime::Clock::Instant;
using Duration = runtime::Clock::Duration;

struct ProbeTarget {
  std::string id;
  asio::ip::tcp::endpoint address;
};

struct TickPlan {
  std::vector<ProbeTarget> targets;
  bool snapshot = false;
};

// Time since `stamp`; a stamp later than now counts as no time at all.
Duration age(Instant now, Instant stamp) { return now > stamp ? now - stamp : Duration::zero(); }

// True when the pause ended. A pause without an end time is never ended here.
bool end_expired_pause(EngineState& state, std::int64_t now_ms) {
  if (!state.paused || !state.pausedUntil || *state.pausedUntil > now_ms) return false;
  state.paused = false;
  state.pausedUntil.reset();
  return true;
}

bool forget_quiet_devices(EngineState& state, Instant now) {
  const auto removed = std::erase_if(state.devices, [&](const auto& row) {
    const DeviceState& device = row.second;
    if (device.manual || is_paired(state, device.id)) return false;
    return age(now, device.lastSeen.value_or(device.addedAt)) >= forget_unpaired_after;
  });
  return removed > 0;
}

std::vector<ProbeTarget> choose_targets(EngineState& state, Instant now) {
  std::vector<ProbeTarget> targets;
  for (auto& [id, device] : state.devices) {
    const bool stale = !device.lastSeen || age(now, *device.lastSeen) > probe_stale_after;
    const bool caps_due = device.caps.empty() && is_paired(state, id) &&
                          (!device.capsProbedAt || age(now, *device.capsProbedAt) > caps_probe_every);
    // Stamped even when no target can be made, so that such a device is not looked at again every tick.
    if (caps_due) device.capsProbedAt = now;
    if ((stale || caps_due) && device.port != 0 && device.address) {
      targets.push_back(ProbeTarget{.id = id, .address = {*device.address, device.port}});
    }
  }
  return targets;
}

// Nothing else wakes the snapshot pusher when a device merely ages past the online window.
bool refresh_online_ids(EngineState& state, Instant now) {
  std::vector<std::string> online;
  for (const auto& [id, device] : state.devices) {
    if (is_online(device, now)) online.push_back(id);
  }
  std::ranges::sort(online);
  if (online == state.onlineIds) return false;
  state.onlineIds = std::move(online);
  return true;
}

}  // namespace

void probe_tick(const Engine& engine) {
  const bool pause_ended = engine.with_state(
      [&](EngineState& state) { return end_expired_pause(state, engine->clock.wall_ms()); });
  if (pause_ended) {
    engine->snapshotNotify.fire();
    engine->schedulerNotify.fire();
  }

  TickPlan plan = engine.with_state([&](EngineState& state) {
    const Instant now = engine->clock.now();
    TickPlan plan;
    const bool forgot = forget_quiet_devices(state, now);
    plan.targets = choose_targets(state, now);
    const bool online_changed = refresh_online_ids(state, now);
    plan.snapshot = forgot || online_changed;
    return plan;
  });
  if (plan.snapshot) engine->snapshotNotify.fire();

  for (auto& target : plan.targets) {
    engine->runtime.spawn(probe_task(engine, std::move(target.id), target.address));
  }
}

asio::awaitable<void> probe_task(Engine engine, std::string id, asio::ip::tcp::endpoint address) {
  auto hello = co_await engine->network->probe_peer(engine, address);
  // A device that does not answer goes offline by the online rule; one that answers with another id is
  // not the device this row describes.
  if (!hello || hello->id != id) co_return;
  record_hello_answer(engine, std::move(*hello), address.address());
}

Instant next_grid_point(Instant deadline, Instant now, Duration interval) {
  const Instant next = runtime::saturating_add(deadline, interval);
  if (next > now || interval <= Duration::zero()) return next;
  // Late by one interval or more (the process stood still, say): skip the ticks that were missed instead of
  // running them back to back.
  const auto missed = (now - deadline) / interval;
  return runtime::saturating_add(deadline, interval * (missed + 1));
}

asio::awaitable<void> probe_loop(Engine engine) {
  const Duration interval = engine->config.limits.probeInterval;
  Instant next = engine->clock.now();
  for (;;) {
    co_await engine->clock.sleep_until(next);
    run_or_log("probe loop", [&] { probe_tick(engine); });
    next = next_grid_point(next, engine->clock.now(), interval);
  }
}

}  // namespace velmoranth_core::engine
