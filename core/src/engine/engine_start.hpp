#pragma once

// Engine start: from the start record to a running engine. engine_start is prepare_engine followed by
// launch_engine; tests of single operations stop after prepare_engine, so that no engine task competes with
// them for the notifiers.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <filesystem>
#include <optional>

#include "engine/engine.hpp"
#include "engine/engine_config.hpp"
#include "engine/services.hpp"
#include "runtime/runtime.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

// The engine record with its state loaded and its listener bound; none of its tasks runs yet.
struct PreparedEngine {
  Engine engine;
  asio::ip::tcp::acceptor listener;
  // The identity receiver made with the identity channel, for the beacon sender.
  IdentityReceiver identityReceiver;
};

// Prepares the data folder and takes its lock, makes its "media" folder, loads and saves the configuration
// (moving session keys into the credential store when that is on), loads the history and the outbox, fixes
// the download folder, removes stale partial files, binds the listener (a system-chosen port when the
// configured one is taken), tells the user of each state file it found unusable and builds the engine record
// with a device row for every paired peer. Fails when a folder cannot be made, another engine holds the data
// folder, a configuration that was missing or unusable cannot be saved, or no port can be bound; a
// configuration read whole that cannot be saved is written again once the engine runs.
util::Result<PreparedEngine> prepare_engine(runtime::Runtime& runtime, EngineConfig config);

// Starts, in order: the discovery pump, the beacons and multicast DNS (each when on; a failure only turns
// that source off for this run), the accept loop and the engine's own tasks, and last the clipboard-watch
// thread; then starts the write of a configuration the start could not save and wakes the snapshot pusher. Fails only when the clipboard-watch thread cannot be started.
util::Result<Engine> launch_engine(PreparedEngine prepared);

// The whole start, inside `runtime`, whose pools then run the engine's tasks for the life of the process.
asio::awaitable<util::Result<Engine>> engine_start(runtime::Runtime& runtime, EngineConfig config);

// Runs engine_start to completion from a thread outside the runtime (the application's setup).
util::Result<Engine> block_on_engine_start(runtime::Runtime& runtime, EngineConfig config);

// Where received files go: the override when given, else "Velmoranth" in the user's Downloads folder when
// the system names one, else "downloads" in the data folder. The folder is not created here.
std::filesystem::path resolve_download_dir(const std::optional<std::filesystem::path>& override_dir,
                                           const std::optional<std::filesystem::path>& downloads_folder,
                                           const std::filesystem::path& data_dir);

}  // namespace velmoranth_core::engine
