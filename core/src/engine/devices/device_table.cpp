#include "engine/devices/device_table.hpp"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "engine/devices/address_check.hpp"
#include "engine/caught_exception.hpp"
#include "engine/engine.hpp"
#include "engine/devices/send_holds.hpp"
#include "engine/state_saves.hpp"
#include "engine/devices/unconfirmed_move.hpp"
#include "protocol/hello.hpp"

namespace velmoranth_core::engine {

namespace {

// What a row's wake-ups come to once the lock is released.
struct Wakes {
  bool snapshot = false;
  bool scheduler = false;
};

void fire(const Engine& engine, Wakes wakes) {
  if (wakes.scheduler) engine->schedulerNotify.fire();
  if (wakes.snapshot) engine->snapshotNotify.fire();
}

// Under the engine lock, after a sighting moved the paired peer's remembered address: stages the
// configuration when the peer has no save interval running, and then opens one (true: the caller starts
// its timer); within an interval the move waits for its end.
bool stage_moved_address(const Engine& engine, EngineState& state, const std::string& peer_id) {
  const auto [window, opened] = state.addressSaveWindows.try_emplace(peer_id, false);
  if (!opened) {
    window->second = true;
    return false;
  }
  stage_config(engine, state);
  return true;
}

// Ends the peer's save interval: a move that waited for it is staged (true), and then `reopen` keeps the
// interval open for the moves after it; otherwise the next move is saved at once.
bool end_save_interval(const Engine& engine, const std::string& peer_id, bool reopen) {
  return engine.with_state([&](EngineState& state) {
    const auto window = state.addressSaveWindows.find(peer_id);
    if (window == state.addressSaveWindows.end()) return false;
    const bool moved = window->second;
    if (moved) stage_config(engine, state);
    if (moved && reopen) {
      window->second = false;
    } else {
      state.addressSaveWindows.erase(window);
    }
    return moved;
  });
}

// The timer of a peer's save interval: at its end a move that waited is saved, which opens the next interval.
asio::awaitable<void> address_save_window(Engine engine, std::string peer_id) {
  try {
    for (;;) {
      co_await engine->clock.sleep_for(address_save_interval);
      if (!end_save_interval(engine, peer_id, true)) co_return;
      write_staged(engine);
    }
  } catch (...) {
    log_caught_exception("address save", std::current_exception());
  }
  // Without its timer the interval would never end: it ends now.
  if (end_save_interval(engine, peer_id, false)) write_staged(engine);
}

store::PairedPeer* find_paired(EngineState& state, std::string_view id) {
  const auto found = std::ranges::find(state.config.peers, id, &store::PairedPeer::id);
  return found == state.config.peers.end() ? nullptr : &*found;
}

// Under the engine lock: the paired peer `id`, when there is one, remembers `address` and `port`. True when
// that opened the peer's save interval: then, once the lock is released, open_save_window.
bool remember_address(const Engine& engine, EngineState& state, const std::string& id,
                      const asio::ip::address& address, std::uint16_t port) {
  store::PairedPeer* peer = find_paired(state, id);
  if (peer == nullptr) return false;
  const std::string ip = address.to_string();
  if (peer->lastIp == ip && peer->lastPort == port) return false;
  peer->lastIp = ip;
  peer->lastPort = port;
  return stage_moved_address(engine, state, id);
}

void open_save_window(const Engine& engine, const std::string& id) {
  // Memory stays authoritative; the next successful save writes it.
  write_staged(engine);
  engine->runtime.spawn(address_save_window(engine, id));
}

bool has_queued_items(const EngineState& state, const std::string& id) {
  const auto queue = state.outbox.find(id);
  return queue != state.outbox.end() && !queue->second.empty();
}

// Drops unpaired rows not added by address, the one seen longest ago first, until one more fits.
void make_room_for_unpaired(EngineState& state) {
  for (;;) {
    auto oldest = state.devices.end();
    std::size_t count = 0;
    for (auto row = state.devices.begin(); row != state.devices.end(); ++row) {
      const DeviceState& device = row->second;
      if (device.manual || is_paired(state, device.id)) continue;
      ++count;
      const auto stamp = device.lastSeen.value_or(device.addedAt);
      if (oldest == state.devices.end() || stamp < oldest->second.lastSeen.value_or(oldest->second.addedAt)) {
        oldest = row;
      }
    }
    if (count < max_unpaired_devices) return;
    state.devices.erase(oldest);
  }
}

}  // namespace

bool is_online(const DeviceState& device, runtime::Clock::Instant now) {
  // A stamp later than now gives a negative age, which is online too.
  return device.lastSeen && now - *device.lastSeen < online_window;
}

bool is_paired(const EngineState& state, std::string_view id) {
  return std::ranges::find(state.config.peers, id, &store::PairedPeer::id) != state.config.peers.end();
}

bool upsert_device(const Engine& engine, Sighting sighting, const asio::ip::address& address,
                   SightingSource source) {
  const bool manual = source == SightingSource::Typed;
  bool save_window_opened = false;
  bool recorded = false;
  bool watch_confirmed = false;
  std::optional<asio::ip::tcp::endpoint> probe;
  const Wakes wakes = engine.with_state([&](EngineState& state) -> Wakes {
    if (sighting.id == state.config.deviceId) return {};
    const auto now = engine->clock.now();
    if (source == SightingSource::Announced) {
      const HeldSighting held =
          hold_moved_sighting(state, now, engine->config.limits.probeInterval, sighting, address);
      probe = held.probe;
      if (held.held) return {};
    } else if (source == SightingSource::Unconfirmed) {
      const auto row = state.devices.find(sighting.id);
      if (row != state.devices.end() && row->second.address) {
        watch_confirmed = begin_unconfirmed_move(
            state, sighting.id, asio::ip::tcp::endpoint(*row->second.address, row->second.port));
      }
    } else {
      end_unconfirmed_move(state, sighting.id);
    }
    recorded = true;
    Wakes wakes;
    if (auto row = state.devices.find(sighting.id); row != state.devices.end()) {
      DeviceState& device = row->second;
      if (!sighting.os) sighting.os = device.os;
      wakes.snapshot =
          !(is_online(device, now) && device.address == address && device.port == sighting.port &&
            device.id == sighting.id && device.name == sighting.name &&
            device.platform == sighting.platform && device.os == sighting.os);
      device.id = sighting.id;
      device.name = sighting.name;
      device.platform = sighting.platform;
      device.os = sighting.os;
      device.port = sighting.port;
      device.address = address;
      device.lastSeen = now;
      device.manual = device.manual || manual;
    } else {
      if (!manual && !is_paired(state, sighting.id)) make_room_for_unpaired(state);
      state.devices.emplace(sighting.id, DeviceState{.id = sighting.id,
                                                     .name = sighting.name,
                                                     .platform = sighting.platform,
                                                     .os = sighting.os,
                                                     .port = sighting.port,
                                                     .caps = {},
                                                     .lastError = std::nullopt,
                                                     .addedAt = now,
                                                     .capsProbedAt = std::nullopt,
                                                     .lastSeen = now,
                                                     .manual = manual,
                                                     .address = address});
      wakes.snapshot = true;
    }
    // Remembered so that a later start reaches a peer that moved before any new sighting arrives.
    if (source != SightingSource::Unconfirmed && !unconfirmed_move_from(state, sighting.id)) {
      save_window_opened = remember_address(engine, state, sighting.id, address, sighting.port);
    }
    wakes.scheduler = has_queued_items(state, sighting.id);
    return wakes;
  });
  if (probe) engine->runtime.spawn(check_address_in_use(engine, sighting.id, *probe));
  if (watch_confirmed) engine->runtime.spawn(watch_confirmed_address(engine, sighting.id));
  if (save_window_opened) open_save_window(engine, sighting.id);
  fire(engine, wakes);
  return recorded;
}

DeviceState unseen_peer_row(const store::PairedPeer& peer, runtime::Clock::Instant now,
                            std::optional<asio::ip::address> address) {
  return DeviceState{.id = peer.id,
                     .name = peer.name,
                     .platform = peer.platform,
                     .os = std::nullopt,
                     .port = peer.lastPort,
                     .caps = {},
                     .lastError = std::nullopt,
                     .addedAt = now,
                     .capsProbedAt = std::nullopt,
                     .lastSeen = std::nullopt,
                     .manual = false,
                     .address = address};
}

void set_device_caps(const Engine& engine, std::string_view id, std::vector<std::string> caps) {
  engine.with_state([&](EngineState& state) {
    const auto row = state.devices.find(std::string(id));
    if (row != state.devices.end()) row->second.caps = std::move(caps);
  });
}

void record_hello_answer(const Engine& engine, protocol::Plain::Hello hello, const asio::ip::address& address) {
  const std::string id = hello.id;
  const Sighting seen{.id = std::move(hello.id),
                      .name = std::move(hello.name),
                      .platform = std::move(hello.platform),
                      .os = std::move(hello.os),
                      .port = hello.port};
  if (upsert_device(engine, seen, address, SightingSource::Announced)) {
    set_device_caps(engine, id, std::move(hello.caps));
  }
}

void mark_peer_seen(const Engine& engine, const store::PairedPeer& peer, const asio::ip::address& address) {
  bool save_window_opened = false;
  const Wakes wakes = engine.with_state([&](EngineState& state) -> Wakes {
    const auto now = engine->clock.now();
    Wakes wakes;
    auto row = state.devices.find(peer.id);
    if (row == state.devices.end()) {
      row = state.devices
                .emplace(peer.id, unseen_peer_row(peer, now, std::nullopt))
                .first;
      wakes.snapshot = true;
    } else {
      wakes.snapshot = !(is_online(row->second, now) && row->second.address == address);
    }
    DeviceState& device = row->second;
    if (const auto confirmed = unconfirmed_move_from(state, peer.id)) {
      end_unconfirmed_move(state, peer.id);
      if (device.address == address) {
        save_window_opened = remember_address(engine, state, peer.id, address, device.port);
      } else {
        // A frame shows where the device is, not where it listens.
        wakes.snapshot = wakes.snapshot || device.port != confirmed->port();
        device.port = confirmed->port();
      }
    }
    device.address = address;
    device.lastSeen = now;
    // A sealed frame from the peer says it knows this device again.
    lift_unknown_peer_wait(state, peer.id);
    wakes.scheduler = has_queued_items(state, peer.id);
    return wakes;
  });
  if (save_window_opened) open_save_window(engine, peer.id);
  fire(engine, wakes);
}

std::vector<std::string> history_peers_online(const EngineState& state, runtime::Clock::Instant now) {
  std::vector<std::string> ids;
  for (const auto& peer : state.config.peers) {
    const auto row = state.devices.find(peer.id);
    if (row == state.devices.end() || !is_online(row->second, now)) continue;
    if (std::ranges::find(row->second.caps, protocol::capability_history) == row->second.caps.end()) continue;
    ids.push_back(peer.id);
  }
  return ids;
}

void apply_authenticated_origin(const Engine& engine, std::string_view peer_id,
                                const protocol::ClipMeta& clip) {
  if (clip.origin != peer_id) return;
  const bool changed = engine.with_state([&](EngineState& state) {
    store::PairedPeer* peer = find_paired(state, peer_id);
    if (peer == nullptr) return false;
    bool renamed = false;
    if (!clip.originName.empty() && clip.originName != peer->name) {
      peer->name = clip.originName;
      renamed = true;
    }
    if (!clip.originPlatform.empty() && clip.originPlatform != peer->platform) {
      peer->platform = clip.originPlatform;
      renamed = true;
    }
    if (renamed) stage_config(engine, state);
    return renamed;
  });
  if (changed) write_staged(engine);
}

}  // namespace velmoranth_core::engine
