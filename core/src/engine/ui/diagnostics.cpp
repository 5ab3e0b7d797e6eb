/*
 * Builds the diagnostics report: this device's own data, a hello to its own listener, then a probe
 * of each paired peer. build_diagnostics has survey_devices copy what it needs under the engine
 * lock, so the probes work on copies and no lock is held while the network is awaited. Each
 * PeerProbe goes to a probe_task of its own, whose answer comes back through a one-shot channel.
 */
#include "engine/ui/diagnostics.hpp"

#include <asio/ip/address_v4.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "engine/identity.hpp"
#include "engine/peer_target.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "runtime/oneshot.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

using Instant = runtime::Clock::Instant;

// A stamp at or after `now` gives 0; otherwise a negative count would wrap to a huge unsigned
// number. Partial seconds are cut: 2.9 s gives 2.
std::uint64_t whole_seconds_since(Instant stamp, Instant now) {
  if (stamp >= now) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - stamp).count());
}

// Cut in the same way: a round trip of 0.8 ms is reported as 0, which still counts as an answer
// because rttMs is set.
std::uint64_t whole_millis_since(Instant start, Instant now) {
  if (start >= now) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

PeerProbe peer_probe(const EngineState& state, const store::PairedPeer& peer, Instant now) {
  const auto found = state.devices.find(peer.id);
  const DeviceState* row = found == state.devices.end() ? nullptr : &found->second;
  const auto [ip, port] = remembered_address(peer, row);
  const auto queue = state.outbox.find(peer.id);

  PeerProbe probe;
  probe.peer.id = peer.id;
  probe.peer.name = peer.name;
  probe.peer.platform = peer.platform;
  if (ip) probe.peer.address = address_text(*ip);
  // The queue is counted as it stands, so items past their age are included until a flush prunes
  // them.
  probe.peer.pending = queue == state.outbox.end() ? 0 : queue->second.size();
  // A paired peer without a device row is still reported; the fields taken from the row then keep
  // their defaults.
  if (row != nullptr) {
    probe.peer.seen = is_online(*row, now);
    if (row->lastSeen) probe.peer.lastSeenSecs = whole_seconds_since(*row->lastSeen, now);
    probe.peer.lastError = row->lastError;
    probe.peer.caps = row->caps;
  }
  // An address without a port is shown in the report but gives no endpoint, so the probe ends with
  // unknown_address_error and never touches the network.
  if (ip && port != 0) probe.address = asio::ip::tcp::endpoint(*ip, port);
  return probe;
}

std::vector<InterfaceAddress> interface_addresses(const std::vector<platform::Ipv4Interface>& interfaces) {
  std::vector<InterfaceAddress> addresses;
  addresses.reserve(interfaces.size());
  for (const auto& interface : interfaces) {
    addresses.push_back(
        {.ip = asio::ip::address_v4(interface.address).to_string(), .prefix = interface.prefix});
  }
  return addresses;
}

// One probe task: the result goes out through `result`; when the task ends abnormally the sender is dropped
// with its frame, which tells the survey to leave the device out.
asio::awaitable<void> probe_task(PeerProbe probe, Engine engine,
                                 runtime::OneShotSender<DiagnosticPeer> result) {
  DiagnosticPeer peer = co_await probe_peer_for_diagnostics(std::move(probe), std::move(engine));
  static_cast<void>(std::move(result).send(std::move(peer)));
}

}  // namespace

std::string_view program_version() { return VELMORANTH_VERSION; }

DeviceSurvey survey_devices(const EngineState& state, Instant now) {
  DeviceSurvey survey;
  // Counts the online rows of the whole device table, not only those of paired peers.
  survey.seenNearby = static_cast<std::uint64_t>(
      std::ranges::count_if(state.devices, [&](const auto& row) { return is_online(row.second, now); }));
  survey.peers.reserve(state.config.peers.size());
  for (const auto& peer : state.config.peers) survey.peers.push_back(peer_probe(state, peer, now));
  return survey;
}

asio::awaitable<DiagnosticPeer> probe_peer_for_diagnostics(PeerProbe probe, Engine engine) {
  DiagnosticPeer peer = std::move(probe.peer);
  if (!probe.address) {
    peer.probeError = std::string(unknown_address_error);
    co_return peer;
  }
  const Instant started = engine->clock.now();
  auto hello = co_await engine->network->probe_peer(engine, *probe.address);
  if (!hello) {
    peer.probeError = hello.error().outer();
  } else if (hello->id != peer.id) {
    // Something answered at the remembered address, but under another id. It is reported as an
    // error and rttMs stays unset, so the peer does not pass for reachable.
    peer.probeError = std::string(other_device_answered_error);
  } else {
    peer.rttMs = whole_millis_since(started, engine->clock.now());
  }
  co_return peer;
}

asio::awaitable<Diagnostics> build_diagnostics(Engine engine) {
  Diagnostics diagnostics;
  diagnostics.version = std::string(program_version());
  protocol::DeviceIdentity identity = local_identity(engine);
  diagnostics.platform = std::move(identity.platform);
  diagnostics.os = std::move(identity.os);
  diagnostics.deviceName = std::move(identity.name);
  diagnostics.port = engine->port;
  diagnostics.addresses = interface_addresses(platform::local_ipv4_interfaces());
  diagnostics.mdns = engine->config.mdnsEnabled;
  diagnostics.beacon = engine->config.beaconEnabled;

  // Any hello counts, whatever id it carries: the question is only whether the listener answers.
  const asio::ip::tcp::endpoint own_listener(asio::ip::address_v4::loopback(), engine->port);
  const auto own_hello = co_await engine->network->probe_peer(engine, own_listener);
  diagnostics.listening = own_hello.ok();

  // Read after the hello to the own listener, which may have taken a while, so that online states
  // and ages are judged at the moment of the survey.
  const Instant now = engine->clock.now();
  DeviceSurvey survey =
      engine.with_state([&](const EngineState& state) { return survey_devices(state, now); });
  diagnostics.seenNearby = survey.seenNearby;

  // Every probe is under way before the first result is awaited, so one silent device delays no other.
  std::vector<runtime::OneShotReceiver<DiagnosticPeer>> results;
  results.reserve(survey.peers.size());
  for (auto& probe : survey.peers) {
    auto [sender, receiver] = runtime::make_oneshot<DiagnosticPeer>();
    engine->runtime.spawn(probe_task(std::move(probe), engine, std::move(sender)));
    results.push_back(std::move(receiver));
  }
  // Awaiting in survey order keeps the peers in configuration order, whichever probe ends first.
  // The wait is about that of the slowest one: probes of 1, 4 and 2 s take around 4 s together,
  // not 7.
  for (auto& result : results) {
    if (auto peer = co_await result.recv()) diagnostics.peers.push_back(std::move(*peer));
  }

  // Comes after the loop because the hints are derived from the report, which has its peers only
  // now.
  diagnostics.hints = diagnostic_hints(diagnostics);
  const auto reachable = std::ranges::count_if(
      diagnostics.peers, [](const DiagnosticPeer& peer) { return peer.rttMs.has_value(); });
  VM_LOG_INFO(log_target, "diagnostics: listening={} peers={} reachable={}", diagnostics.listening,
              diagnostics.peers.size(), reachable);
  co_return diagnostics;
}

}  // namespace velmoranth_core::engine
