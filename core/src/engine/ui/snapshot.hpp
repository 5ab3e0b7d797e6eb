#pragma once

// The user interface's whole view of the engine: one self-contained copy, built under the engine lock and
// released after the event sink (or the snapshot command) is done with it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "platform/ipv4_interfaces.hpp"
#include "protocol/device_identity.hpp"
#include "runtime/clock.hpp"
#include "store/config.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

class Engine;

// History texts in a snapshot are cut to this many bytes (at a character boundary); the full text stays in
// the engine.
inline constexpr std::size_t snapshot_text_limit = 2000;

// This device.
struct SnapshotMe {
  std::string id;
  std::string name;
  std::string platform;
  std::uint16_t port = 0;              // the port actually bound
  std::vector<std::string> addresses;  // dotted IPv4, private ones first, each once
  std::string downloadDir;

  bool operator==(const SnapshotMe&) const = default;
};

// One row of the device table as the user interface shows it.
struct DeviceView {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> os;
  std::optional<std::string> address;  // dotted IPv4 or the RFC 5952 form of IPv6, no zone
  std::uint16_t port = 0;
  bool paired = false;
  bool online = false;
  std::optional<std::string> lastError;
  bool autoSend = true;       // true for a device that is not paired
  std::uint64_t pending = 0;  // items in its outbox queue

  bool operator==(const DeviceView&) const = default;
};

// An incoming pair request without its answer channel.
struct PairRequestView {
  std::string requestId;
  protocol::DeviceIdentity device;
  std::string address;
  std::string code;

  bool operator==(const PairRequestView&) const = default;
};

// The user's own pairing attempt without its cancel channel.
struct OutgoingPairView {
  std::string deviceId;
  std::string deviceName;
  std::optional<std::string> code;
  PairStatus status = PairStatus::Connecting;
  std::optional<std::string> message;

  bool operator==(const OutgoingPairView&) const = default;
};

// Fields in the order of the keys of its JSON form.
struct Snapshot {
  SnapshotMe me;
  store::Settings settings;
  bool paused = false;
  std::optional<std::int64_t> pausedUntil;  // Unix ms; absent when not paused or paused until resumed
  std::vector<DeviceView> devices;          // paired first, then online, then by lower-cased name
  // Newest first, texts cut to snapshot_text_limit; absent when the builder was asked to leave it out.
  std::optional<std::vector<store::HistoryEntry>> history;
  std::uint64_t historyRev = 0;
  std::vector<PairRequestView> incoming;
  std::optional<OutgoingPairView> outgoing;
  std::vector<TransferInfo> transfers;

  bool operator==(const Snapshot&) const = default;
};

// What a snapshot takes from outside the engine state.
struct SnapshotSurroundings {
  std::string platform;
  std::uint16_t port = 0;
  std::string downloadDir;
  std::vector<std::string> addresses;
  runtime::Clock::Instant now{};  // for the online rule
  std::uint64_t historyRev = 0;
};

// The snapshot of `state`; the caller holds the engine lock.
Snapshot snapshot_from_state(const EngineState& state, SnapshotSurroundings surroundings, bool with_history);

// The interfaces' own addresses, private ones first, then by value, each once, in dotted form.
std::vector<std::string> snapshot_addresses(const std::vector<platform::Ipv4Interface>& interfaces);

// The snapshot of the engine now, with the history when asked. Never fails.
Snapshot build_snapshot(const Engine& engine, bool with_history);

}  // namespace velmoranth_core::engine
