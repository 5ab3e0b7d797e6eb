#pragma once

// The engine: one shared record made by engine start and kept until the process ends.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "clipboard/clipboard_backend.hpp"
#include "engine/engine_config.hpp"
#include "engine/engine_state.hpp"
#include "engine/event_sink.hpp"
#include "engine/guarded.hpp"
#include "engine/log_target.hpp"
#include "engine/services.hpp"
#include "platform/file_lock.hpp"
#include "protocol/device_identity.hpp"
#include "runtime/clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"
#include "store/store.hpp"

namespace velmoranth_core::engine {

// Locks: `state` (the engine lock), `echo`, the store's mutex and its writers' locks, `mdnsDaemon`,
// `cancelledTransfers`, `transferKeys`, `activePartials` and `historySaved`. The only nesting allowed is the engine lock, then the store's
// mutex, then a writer's lock (state files are staged and credential calls made under the engine lock, which
// is what orders them; the files are written after it is released, see state_saves.hpp). No lock is held
// across a co_await or a disk write, except `historySaved`, which is taken with no other lock held and is
// the history file's one-writer lock; notifiers are fired after the lock is released.
struct EngineInner {
  // Only engine start builds one.
  struct Parts {
    EngineOptions config;
    std::filesystem::path mediaDir;
    std::filesystem::path downloadDir;
    std::shared_ptr<clipboard::ClipboardBackend> clipboard;
    std::shared_ptr<EventSink> events;
    EngineState state;
    protocol::DeviceIdentity identity;
    runtime::Runtime* runtime = nullptr;
    runtime::Clock* clock = nullptr;
    platform::CredentialStore* credentials = nullptr;
    std::shared_ptr<PeerNetwork> network;
    std::shared_ptr<DiscoveryService> discovery;
    std::shared_ptr<ClipboardWatcher> clipboardWatcher;
    std::uint16_t port = 0;
    platform::FileLock folderLock;
  };

  // `built` is the store engine start loaded with: its credential namespace and stored keys move over.
  EngineInner(Parts parts, store::Store& built);
  EngineInner(const EngineInner&) = delete;
  EngineInner& operator=(const EngineInner&) = delete;

  const EngineOptions config;
  store::Store store;
  const std::filesystem::path mediaDir;
  const std::filesystem::path downloadDir;
  const std::shared_ptr<clipboard::ClipboardBackend> clipboard;
  const std::shared_ptr<EventSink> events;
  Guarded<EngineState> state;
  Guarded<EchoState> echo;
  // This device's identity; the beacons read it, a rename replaces it.
  runtime::Watch<protocol::DeviceIdentity> identity;
  // Empty when multicast DNS is off or failed to start.
  Guarded<std::shared_ptr<MdnsResponder>> mdnsDaemon;
  runtime::Runtime& runtime;
  runtime::Clock& clock;
  // Ids of transfers the user cancelled.
  // Looked up by a view, so that the check every chunk makes builds no string.
  Guarded<std::set<std::string, std::less<>>> cancelledTransfers;
  // "{peer id}/{resume key}" of incoming transfers the user cancelled, oldest first, at most 64.
  Guarded<std::deque<std::string>> transferKeys;
  // The partial files that running receptions write.
  Guarded<std::set<std::filesystem::path>> activePartials;
  runtime::Notifier snapshotNotify;
  // Moves by one with every change of the history, under the engine lock; the snapshot carries the history
  // when it moved.
  std::atomic<std::uint64_t> historyRev{1};
  // The revision of the history that "history.json" holds (the loaded one at start). Held while the file is
  // written, so that the saver and a flush write one at a time and an older list never lands after a newer.
  Guarded<std::uint64_t> historySaved{1};
  runtime::Notifier historySaveNotify;
  // The number the next pairing attempt takes.
  std::atomic<std::uint64_t> pairAttempt{1};
  runtime::Notifier schedulerNotify;
  // The TCP port actually bound, advertised everywhere.
  const std::uint16_t port;
  // The network layer behind its seam adapter (catch_network_exceptions): a call never throws.
  const std::shared_ptr<PeerNetwork> network;
  const std::shared_ptr<DiscoveryService> discovery;
  const std::shared_ptr<ClipboardWatcher> clipboardWatcher;
  // Held for the engine's life: one engine at a time reads and writes a data folder.
  const platform::FileLock folderLock;
};

// The shared handle. Copies share the one record; every task and thread keeps its own copy.
class Engine {
 public:
  explicit Engine(std::shared_ptr<EngineInner> inner) : inner_(std::move(inner)) {}

  EngineInner* operator->() const noexcept { return inner_.get(); }
  EngineInner& operator*() const noexcept { return *inner_; }
  // How many copies exist: once the runtime has settled, one per task or thread still holding the engine, so
  // a test sees whether a task has ended.
  long handles() const noexcept { return inner_.use_count(); }

  // Runs `function` with the engine state under the engine lock.
  template <typename F>
  decltype(auto) with_state(F&& function) const {
    return inner_->state.with(std::forward<F>(function));
  }
  // Runs `function` with the echo state under the echo lock. Never with the engine lock held.
  template <typename F>
  decltype(auto) with_echo(F&& function) const {
    return inner_->echo.with(std::forward<F>(function));
  }

 private:
  std::shared_ptr<EngineInner> inner_;
};

}  // namespace velmoranth_core::engine
