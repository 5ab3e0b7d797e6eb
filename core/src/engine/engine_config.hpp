#pragma once

// The start record the desktop application hands to engine start.

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "clipboard/clipboard_backend.hpp"
#include "engine/event_sink.hpp"
#include "engine/net_timings.hpp"
#include "engine/services.hpp"
#include "media/zip_writer.hpp"
#include "platform/credential_store.hpp"
#include "runtime/clock.hpp"

namespace velmoranth_core::engine {

using Duration = runtime::Clock::Duration;
using Instant = runtime::Clock::Instant;

// How long the engine's tasks wait and how long its network calls may take. The defaults are the production
// values; tests hand in a manual clock and may shorten them.
struct EngineLimits {
  // The history saver gathers the changes of this long into one write.
  Duration historySaveDelay = std::chrono::milliseconds(500);
  // A state file whose write failed is written again this long after, until it lands.
  Duration stateWriteRetry = std::chrono::seconds(5);
  // The snapshot pusher gathers the changes of this long into one snapshot.
  Duration snapshotDebounce = std::chrono::milliseconds(40);
  Duration probeInterval = std::chrono::seconds(4);
  Duration schedulerInterval = std::chrono::seconds(4);
  // Every limit of the peer connections.
  net::NetTimings net;
};

// The plain values of the start record; the engine keeps a copy and never changes it.
struct EngineOptions {
  std::filesystem::path dataDir;
  // The platform word this device advertises.
  std::string platform;
  // Stands in for a blank device name.
  std::string defaultDeviceName;
  std::optional<std::filesystem::path> downloadDirOverride;
  Duration pollInterval = std::chrono::milliseconds(40);
  Duration sensitiveTtl = std::chrono::seconds(60);
  // Absent: no pause between two file chunks; a zero duration still pauses for no time.
  std::optional<Duration> chunkDelay;
  std::uint16_t tcpPort = 42901;
  std::uint16_t beaconPort = 42900;
  bool beaconEnabled = true;
  bool mdnsEnabled = true;
  bool clipboardWatchEnabled = true;
  bool credentialStoreEnabled = true;
  // Where the TCP listener binds. Every interface in production; tests use 127.0.0.1.
  asio::ip::address listenAddress = asio::ip::address_v4::any();
  EngineLimits limits;
  // What one packed folder may hold; tests lower it.
  media::ArchiveLimits archiveLimits;
};

// The start record. The handles are shared with the application; the clock and the credential store must
// outlive the engine (a null pointer selects the system's).
struct EngineConfig : EngineOptions {
  std::shared_ptr<clipboard::ClipboardBackend> clipboard;
  std::shared_ptr<EventSink> events;
  runtime::Clock* clock = nullptr;
  platform::CredentialStore* credentials = nullptr;
  // The subsystems whose tasks engine start launches. `network` is always needed, `discovery` when beacons
  // or multicast DNS are on, `clipboardWatcher` when the watcher is on.
  std::shared_ptr<PeerNetwork> network;
  std::shared_ptr<DiscoveryService> discovery;
  std::shared_ptr<ClipboardWatcher> clipboardWatcher;
};

}  // namespace velmoranth_core::engine
