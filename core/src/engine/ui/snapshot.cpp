/*
 * Copies the engine state into the self-contained record that the user interface receives.
 * build_snapshot first gathers the interface addresses and the download path, then enters the
 * engine lock once and lets snapshot_from_state do all the copying, so the parts taken from the
 * state belong to the same moment. snapshot_from_state gets the time and the other surroundings as
 * arguments and never reaches for the engine itself.
 */
#include "engine/ui/snapshot.hpp"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <utility>

#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/peer_target.hpp"
#include "platform/path_text.hpp"
#include "util/ordering.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::engine {

namespace {

std::string dotted(platform::Ipv4 address) { return asio::ip::address_v4(address).to_string(); }

// Joins three sources by device id: the table row, the list of paired devices and the outbox. A
// device missing from the list is shown as unpaired with autoSend true, and one without a queue
// has 0 items pending.
DeviceView device_view(const EngineState& state, const DeviceState& device, runtime::Clock::Instant now) {
  // A linear search; the iterator may be dereferenced only when `paired` is true, since otherwise
  // it is the end of the list.
  const auto peer = std::ranges::find(state.config.peers, device.id, &store::PairedPeer::id);
  const bool paired = peer != state.config.peers.end();
  const auto queue = state.outbox.find(device.id);
  return DeviceView{.id = device.id,
                    .name = device.name,
                    .platform = device.platform,
                    .os = device.os,
                    .address = device.address ? std::optional(address_text(*device.address)) : std::nullopt,
                    .port = device.port,
                    .paired = paired,
                    .online = is_online(device, now),
                    .lastError = device.lastError,
                    .autoSend = paired ? peer->autoSend : true,
                    .pending = queue == state.outbox.end() ? 0 : queue->second.size()};
}

// Copies only the part of the text that is shown: a history text may run to megabytes. Every field is named,
// so that a field added to the entry cannot be left out without a warning.
store::HistoryEntry shortened(const store::HistoryEntry& entry) {
  // An entry without a text stays without one instead of getting an empty text. The cut falls on a
  // character boundary and so may keep a little less than the limit: of a long run of three-byte
  // Korean syllables, 666 fit into 2000 bytes, which makes 1998.
  std::optional<std::string> text;
  if (entry.text) text.emplace(util::cut_utf8_bytes(*entry.text, snapshot_text_limit));
  return store::HistoryEntry{.id = entry.id,
                             .kind = entry.kind,
                             .text = std::move(text),
                             .name = entry.name,
                             .mime = entry.mime,
                             .path = entry.path,
                             .thumb = entry.thumb,
                             .width = entry.width,
                             .height = entry.height,
                             .size = entry.size,
                             .hash = entry.hash,
                             .ts = entry.ts,
                             .sourceId = entry.sourceId,
                             .sourceName = entry.sourceName,
                             .sourcePlatform = entry.sourcePlatform,
                             .owned = entry.owned,
                             .sensitive = entry.sensitive,
                             .rich = entry.rich,
                             .pinned = entry.pinned,
                             .overAutoLimit = entry.overAutoLimit};
}

std::vector<store::HistoryEntry> shortened_history(const std::vector<store::HistoryEntry>& history) {
  std::vector<store::HistoryEntry> copy;
  copy.reserve(history.size());
  for (const auto& entry : history) copy.push_back(shortened(entry));
  return copy;
}

}  // namespace

// The surroundings come by value so that their strings can be moved into the result. Those strings
// are empty or unspecified afterwards; the code further down reads just the plain values `now` and
// `historyRev`.
Snapshot snapshot_from_state(const EngineState& state, SnapshotSurroundings surroundings, bool with_history) {
  Snapshot snapshot;
  snapshot.me = SnapshotMe{.id = state.config.deviceId,
                           .name = state.config.settings.deviceName,
                           .platform = std::move(surroundings.platform),
                           .port = surroundings.port,
                           .addresses = std::move(surroundings.addresses),
                           .downloadDir = std::move(surroundings.downloadDir)};
  snapshot.settings = state.config.settings;
  snapshot.paused = state.paused;
  snapshot.pausedUntil = state.pausedUntil;

  snapshot.devices.reserve(state.devices.size());
  for (const auto& [id, device] : state.devices) {
    snapshot.devices.push_back(device_view(state, device, surroundings.now));
  }
  // Sorted after all rows are built, because the key needs `paired` and `online`, which
  // device_view works out. The sort is stable, so rows with equal keys keep the order in which the
  // table gave them.
  util::stable_sort_by_key(snapshot.devices, [](const DeviceView& row) {
    return util::device_order_key(row.paired, row.online, row.name);
  });

  // Left absent, not empty, when the history was not asked for, so the two cases stay distinct.
  // The revision below is set either way.
  if (with_history) snapshot.history = shortened_history(state.history);
  snapshot.historyRev = surroundings.historyRev;

  snapshot.incoming.reserve(state.incoming.size());
  for (const auto& request : state.incoming) {
    snapshot.incoming.push_back(PairRequestView{.requestId = request.requestId,
                                                .device = request.device,
                                                .address = request.address,
                                                .code = request.code});
  }
  if (state.outgoing) {
    snapshot.outgoing = OutgoingPairView{.deviceId = state.outgoing->deviceId,
                                         .deviceName = state.outgoing->deviceName,
                                         .code = state.outgoing->code,
                                         .status = state.outgoing->status,
                                         .message = state.outgoing->message};
  }
  snapshot.transfers.reserve(state.transfers.size());
  // The map key is dropped; the id written out later is the one inside the transfer itself.
  for (const auto& [id, transfer] : state.transfers) snapshot.transfers.push_back(transfer);
  return snapshot;
}

std::vector<std::string> snapshot_addresses(const std::vector<platform::Ipv4Interface>& interfaces) {
  std::vector<platform::Ipv4> addresses;
  addresses.reserve(interfaces.size());
  for (const auto& interface : interfaces) addresses.push_back(interface.address);
  util::sort_ipv4_private_first(addresses);
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  std::vector<std::string> texts;
  texts.reserve(addresses.size());
  for (const auto address : addresses) texts.push_back(dotted(address));
  return texts;
}

Snapshot build_snapshot(const Engine& engine, bool with_history) {
  // Asked of the system before the lock is taken: the enumeration touches no engine state, and the engine
  // lock is not held over system calls that need not be under it.
  std::vector<std::string> addresses = snapshot_addresses(platform::local_ipv4_interfaces());
  std::string download_dir = platform::path_text(engine->downloadDir);
  // The lambda moves `download_dir` and `addresses` out of this scope, so it is good for a single
  // run.
  return engine.with_state([&](const EngineState& state) {
    // The clock is read inside the lock. Read before a long wait for it, `now` could be older than
    // sightings recorded in the meantime, and the online rule would compare against a stale time.
    return snapshot_from_state(state,
                               SnapshotSurroundings{.platform = engine->config.platform,
                                                    .port = engine->port,
                                                    .downloadDir = std::move(download_dir),
                                                    .addresses = std::move(addresses),
                                                    .now = engine->clock.now(),
                                                    .historyRev = engine->historyRev.load()},
                               with_history);
  });
}

}  // namespace velmoranth_core::engine
