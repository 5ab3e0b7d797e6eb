/*
 * Turns a start record into a running engine in two stages. The first does the fallible disk and
 * socket work in local variables and hands the results to one engine record, so an early return
 * leaves no engine behind. The second spawns the loops that share that record. The order in the
 * first stage matters: handles are checked before the disk is touched, the folder lock precedes
 * every load and sweep, and the bound port is known before the identity is built. State files that
 * proved unusable become notices, while failed discovery sources become log warnings.
 */
#include "engine/engine_start.hpp"

#include <asio/socket_base.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "engine/devices/device_table.hpp"
#include "engine/devices/discovery_pump.hpp"
#include "engine/failure_text.hpp"
#include "engine/history/history_rules.hpp"
#include "engine/history/history_saver.hpp"
#include "engine/history/media_sweep.hpp"
#include "engine/named_thread.hpp"
#include "engine/notices.hpp"
#include "engine/devices/probe_loop.hpp"
#include "engine/random_id.hpp"
#include "engine/sending/send_scheduler.hpp"
#include "engine/capture/sensitive_expiry.hpp"
#include "engine/ui/snapshot_pusher.hpp"
#include "engine/state_saves.hpp"
#include "media/file_names.hpp"
#include "osinfo/os_label.hpp"
#include "platform/downloads_folder.hpp"
#include "platform/file_lock.hpp"
#include "platform/path_text.hpp"
#include "platform/private_folder.hpp"
#include "store/history.hpp"
#include "store/keystore.hpp"
#include "store/outbox.hpp"
#include "store/received_clips.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

namespace {

// Reports the first absent handle, in the order tested. Clipboard, events and network are needed
// in every configuration; discovery and the watcher are needed only when a switch that uses them
// is on, so the later code may dereference them behind the same switches without another test.
util::Status check_handles(const EngineConfig& config) {
  const auto missing = [](const char* what) {
    return util::Error(util::ErrorKind::InvalidInput, std::string("engine start without ") + what);
  };
  if (!config.clipboard) return missing("a clipboard");
  if (!config.events) return missing("an event sink");
  if (!config.network) return missing("a network service");
  if ((config.beaconEnabled || config.mdnsEnabled) && !config.discovery)
    return missing("a discovery service");
  if (config.clipboardWatchEnabled && !config.clipboardWatcher) return missing("a clipboard watcher");
  return {};
}

// Each step runs only while `error` is still clear, so the error returned is that of the first
// step that failed. On failure the local acceptor is destroyed, which closes its socket and leaves
// the caller free to try again.
util::Result<asio::ip::tcp::acceptor> open_listener(runtime::Runtime& runtime,
                                                    const asio::ip::tcp::endpoint& endpoint) {
  asio::ip::tcp::acceptor acceptor(runtime.executor());
  std::error_code error;
  acceptor.open(endpoint.protocol(), error);
#ifndef _WIN32
  // Lets a restart bind its port while connections of the previous run linger. Windows allows that anyway,
  // and there the option would let another program bind the same port.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
#endif
  if (!error) acceptor.bind(endpoint, error);
  // From here the system completes incoming connections by itself; they queue until the accept
  // loop, spawned much later in launch_engine, picks them up.
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return util::Error::from_os(error);
  return acceptor;
}

struct BoundListener {
  asio::ip::tcp::acceptor acceptor;
  // The port really bound, which differs from the configured one after a fallback.
  std::uint16_t port = 0;
};

// Any failure of the first attempt leads to the second, not only a port in use. With port 5000
// taken, the second call asks for port 0, the system picks one, say 50123, and that number is what
// the caller gets. An address that cannot be bound at all fails both times, and the second error
// is returned.
util::Result<BoundListener> bind_listener(runtime::Runtime& runtime, const asio::ip::address& address,
                                          std::uint16_t port) {
  auto listener = open_listener(runtime, {address, port});
  if (!listener) {
    // Logged before the next assignment replaces the error.
    VM_LOG_WARN(log_target, "port {} unavailable ({}), using ephemeral", port, listener.error().full());
    listener = open_listener(runtime, {address, 0});
    if (!listener) return std::move(listener).error();
  }
  std::error_code error;
  // Asks the socket itself, since after a request for port 0 only the system knows the number.
  const auto local = listener->local_endpoint(error);
  if (error) return util::Error::from_os(error).context("listener address");
  return BoundListener{std::move(listener).value(), local.port()};
}

// Every paired peer has a row from the first snapshot on, offline until it is seen.
std::unordered_map<std::string, DeviceState> seed_devices(const std::vector<store::PairedPeer>& peers,
                                                          runtime::Clock::Instant now) {
  std::unordered_map<std::string, DeviceState> devices;
  for (const auto& peer : peers) {
    // If two peers share an id, the later one in the list wins. A peer without a remembered
    // address gets a row without one.
    devices.insert_or_assign(
        peer.id, unseen_peer_row(peer, now, peer.lastIp ? parse_ip_text(*peer.lastIp) : std::nullopt));
  }
  return devices;
}

// The lock that keeps a second engine, of this process or another, out of the data folder: it would sweep
// away the files the first one is writing and overwrite its state files with its own.
util::Result<platform::FileLock> lock_data_folder(const std::filesystem::path& data_dir) {
  // Two kinds of failure stay apart here: an error while trying the lock returns at once with its
  // own text, while an empty optional means that someone else holds it.
  VM_TRY(std::optional<platform::FileLock> lock, platform::try_lock_file(data_dir / "engine.lock"));
  if (!lock) {
    return util::Error(util::ErrorKind::Other,
                       "이 데이터 폴더는 이미 다른 Velmoranth 엔진이 쓰고 있습니다: " + platform::path_text(data_dir));
  }
  return std::move(*lock);
}

// The state files this start found unusable, each told once.
void tell_reset_files(EventSink& events,
                      std::initializer_list<std::pair<std::string_view, const store::StateFileLoad*>> loads) {
  // The pointers refer to the caller's load results and are used only during this call. Outcomes
  // other than Unusable raise no notice.
  for (const auto& [name, load] : loads) {
    if (load->read == store::StateFileRead::Unusable)
      send_notice(events, Notice{Notice::Error{state_reset_text(name, load->keptAt)}});
  }
}

}  // namespace

// An override is used exactly as given, with no "Velmoranth" subfolder: "/srv/in" stays "/srv/in",
// whereas a Downloads folder "/home/u/Downloads" gives "/home/u/Downloads/Velmoranth".
std::filesystem::path resolve_download_dir(const std::optional<std::filesystem::path>& override_dir,
                                           const std::optional<std::filesystem::path>& downloads_folder,
                                           const std::filesystem::path& data_dir) {
  if (override_dir) return *override_dir;
  if (downloads_folder) return *downloads_folder / "Velmoranth";
  return data_dir / "downloads";
}

util::Result<PreparedEngine> prepare_engine(runtime::Runtime& runtime, EngineConfig config) {
  VM_TRY_STATUS(check_handles(config));
  // The engine record keeps plain pointers to the clock and the credential store, so those
  // supplied in the configuration must outlive the engine.
  runtime::Clock& clock = config.clock != nullptr ? *config.clock : runtime::system_clock();
  platform::CredentialStore& credentials =
      config.credentials != nullptr ? *config.credentials : platform::system_credential_store();
  const std::filesystem::path data_dir = config.dataDir;

  // Owner-only: the configuration may hold keys in plain text, and the history holds what the user copied.
  VM_TRY_STATUS(platform::create_private_folder(data_dir));
  // Needs the folder made just above, because the lock file lies inside it. A local holds the lock
  // until the engine record takes it over, so every early return below gives it up.
  VM_TRY(platform::FileLock folder_lock, lock_data_folder(data_dir));
  std::filesystem::path media_dir = data_dir / "media";
  VM_TRY_STATUS(platform::create_private_folder(media_dir));

  store::Store store(data_dir, credentials);
  store::LoadedConfig loaded = store::load_config(data_dir);
  // Comes before the key load and the save, which both work on the normalised device id and peers.
  store::normalise_config(loaded.config, config.defaultDeviceName, new_random_id);
  if (config.credentialStoreEnabled)
    store::keystore::load_peer_keys(store, loaded.config.deviceId, loaded.config.peers);
  // Always, so that "config.json" holds the normalised configuration and no key the store now keeps. When
  // the file was read whole it holds this device's id and pairings already: a full disk must not keep the
  // user from the program that frees it, so the engine's writer tries again later.
  const util::Status start_save = store::save_config(store, loaded.config);
  if (!start_save) {
    // Without a whole file on disk, this device's id and pairings exist only in memory and would
    // be lost at the next start, so the start fails instead.
    if (loaded.load.read != store::StateFileRead::Read) return start_save.error();
    VM_LOG_WARN(log_target, "config.json not rewritten at start: {}", start_save.error().full());
  }

  store::LoadedHistory history = store::load_history(data_dir, loaded.config.settings.historyLimit);
  // Must see `history` before its entries are moved out below. The kept-aside histories are read
  // after load_history, so one that this very load set aside can be among them.
  remove_unlisted_media_files(media_dir, history, read_kept_aside_histories(data_dir));
  std::filesystem::path download_dir =
      resolve_download_dir(config.downloadDirOverride, platform::downloads_folder(), data_dir);
  // Taken from the engine's clock, so that a supplied clock also decides which partial files count
  // as stale.
  const std::chrono::system_clock::time_point wall_now{std::chrono::milliseconds(clock.wall_ms())};
  media::remove_stale_partials(media_dir, wall_now);
  media::remove_stale_partials(download_dir, wall_now);

  VM_TRY(BoundListener listener, bind_listener(runtime, config.listenAddress, config.tcpPort));

  // Carries the bound port rather than config.tcpPort, so that peers learn a port that answers.
  // Reads the id and name while `loaded.config` still holds them.
  protocol::DeviceIdentity identity{.id = loaded.config.deviceId,
                                    .name = loaded.config.settings.deviceName,
                                    .platform = config.platform,
                                    .port = listener.port,
                                    .os = osinfo::os_label()};
  store::LoadedOutbox outbox = store::load_outbox(data_dir);
  store::LoadedReceivedClips received = store::load_received_clips(data_dir);
  // Goes straight to the configured sink, before the handle is moved into the engine record.
  tell_reset_files(*config.events, {{"config.json", &loaded.load},
                                    {"history.json", &history.file},
                                    {"outbox.json", &outbox.load},
                                    {"received_clips.json", &received.load}});
  EngineState state;
  // Has to precede the next line, which moves the peers away with the configuration.
  state.devices = seed_devices(loaded.config.peers, clock.now());
  state.config = std::move(loaded.config);
  state.history = std::move(history.kept);
  state.outbox = std::move(outbox.outbox);
  state.receivedClips = std::move(received.clips);

  // The members are initialised in the order written: `.config` reads the whole record first, and
  // only then do the later lines move the handles out of it.
  EngineInner::Parts parts{.config = config,
                           .mediaDir = std::move(media_dir),
                           .downloadDir = std::move(download_dir),
                           .clipboard = std::move(config.clipboard),
                           .events = std::move(config.events),
                           .state = std::move(state),
                           .identity = std::move(identity),
                           .runtime = &runtime,
                           .clock = &clock,
                           .credentials = &credentials,
                           .network = std::move(config.network),
                           .discovery = std::move(config.discovery),
                           .clipboardWatcher = std::move(config.clipboardWatcher),
                           .port = listener.port,
                           .folderLock = std::move(folder_lock)};
  Engine engine(std::make_shared<EngineInner>(std::move(parts), store));
  // The engine's own writer takes over what the start could not write; launch_engine starts its write.
  if (!start_save) engine.with_state([&](const EngineState& loaded_state) { stage_config(engine, loaded_state); });
  // Entries beyond the limit leave like any others: their files go once the file no longer lists them.
  if (!history.cut.empty()) {
    change_history(engine, [&](EngineState&) {
      return HistoryChange{.changed = true, .removed = std::move(history.cut)};
    });
  }
  // Subscribed before the return statement, whose first initialiser moves `engine` away.
  IdentityReceiver receiver = engine->identity.subscribe();
  return PreparedEngine{.engine = std::move(engine),
                        .listener = std::move(listener.acceptor),
                        .identityReceiver = std::move(receiver)};
}

// The references below point into the engine record, which the local `engine` keeps alive
// throughout.
util::Result<Engine> launch_engine(PreparedEngine prepared) {
  Engine engine = std::move(prepared.engine);
  runtime::Runtime& runtime = engine->runtime;
  const EngineOptions& config = engine->config;

  // The start keeps one sender until it returns; afterwards the channel lives as long as a source holds one.
  auto channel = runtime::make_bounded_channel<DiscoveredPeer>(discovery_channel_capacity);
  DiscoverySender sightings = std::move(channel.first);
  // The receiving end gets its loop before any source is started with a sender.
  runtime.spawn(discovery_pump_loop(engine, std::move(channel.second)));

  if (config.beaconEnabled) {
    auto started =
        engine->discovery->start_beacons(engine, config.beaconPort, std::move(prepared.identityReceiver),
                                         engine->identity.subscribe(), sightings);
    if (!started) VM_LOG_WARN(log_target, "beacon disabled: {}", started.error().full());
  }
  if (config.mdnsEnabled) {
    auto responder = engine->discovery->start_mdns(engine->identity.current(), sightings);
    if (responder) {
      // Stored in the engine record so that the responder outlives this function.
      engine->mdnsDaemon.with(
          [&](std::shared_ptr<MdnsResponder>& slot) { slot = std::move(responder).value(); });
    } else {
      VM_LOG_WARN(log_target, "mdns disabled: {}", responder.error().full());
    }
  }

  runtime.spawn(engine->network->accept_loop(engine, std::move(prepared.listener)));
  runtime.spawn(snapshot_pusher_loop(engine));
  runtime.spawn(history_saver_loop(engine));
  runtime.spawn(probe_loop(engine));
  runtime.spawn(sync_scheduler_loop(engine));

  // Expiry timers died with the previous run.
  expire_sensitive_at_start(engine);

  if (config.clipboardWatchEnabled) {
    // Runs on this thread before the watch thread exists, so the loop cannot begin ahead of it.
    engine->clipboardWatcher->take_start_counter(engine);
    // The lambda captures the engine by value, so the record stays alive as long as the thread
    // runs.
    VM_TRY_STATUS(start_named_thread("clipboard-watch",
                                     [engine] { engine->clipboardWatcher->clipboard_watch_loop(engine); }));
  }
  write_staged(engine);
  // Fired last, so that the snapshot it asks for comes after the expiry pass and the start of the
  // tasks.
  engine->snapshotNotify.fire();
  return engine;
}

// Nothing in the body is awaited, so the whole start, disk work included, occupies the thread that
// runs it without suspending.
asio::awaitable<util::Result<Engine>> engine_start(runtime::Runtime& runtime, EngineConfig config) {
  auto prepared = prepare_engine(runtime, std::move(config));
  if (!prepared) co_return std::move(prepared).error();
  co_return launch_engine(std::move(prepared).value());
}

util::Result<Engine> block_on_engine_start(runtime::Runtime& runtime, EngineConfig config) {
  return runtime.block_on(engine_start(runtime, std::move(config)));
}

}  // namespace velmoranth_core::engine
