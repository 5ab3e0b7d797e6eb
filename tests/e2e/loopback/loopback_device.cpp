#include "loopback/loopback_device.hpp"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "apps/fake/fake_window_system.hpp"
#include "clipboard/fake/fake_clipboard.hpp"
#include "engine/connect_address.hpp"
#include "engine/engine_start.hpp"
#include "engine/net/pairing_request.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "platform/name_resolver.hpp"
#include "runtime/oneshot.hpp"
#include "short_limits.hpp"

namespace velmoranth_e2e {

namespace vm = velmoranth_core;
namespace engine = vm::engine;
using namespace std::chrono_literals;

namespace {

// The steps' waits; far above what any of them takes on a loaded machine.
constexpr std::chrono::milliseconds step_limit = 20s;

}  // namespace

LoopbackDevice::LoopbackDevice(ChangeSignal& signal, std::string name, DeviceOptions options)
    : clipboard(std::make_shared<RecordingClipboard>(
          signal,
          options.clipboard ? options.clipboard : std::make_shared<vm::clipboard::fake::FakeClipboard>())),
      sink(std::make_shared<RecordingSink>(signal)),
      watcher_(std::make_shared<engine::PollingClipboardWatcher>(
          std::make_shared<vm::apps::fake::FakeWindowSystem>())) {
  std::filesystem::create_directories(data_dir());
  std::filesystem::create_directories(outside_dir());
  vm::store::Config stored;
  stored.settings.deviceName = std::move(name);
  stored.settings.onboarded = true;
  if (auto written = vm::store::write_config_file(data_dir() / "config.json", stored); !written)
    throw std::runtime_error(written.error().full());

  engine::EngineConfig config;
  config.dataDir = data_dir();
  config.platform = "linux";
  config.defaultDeviceName = "Device";
  config.downloadDirOverride = download_dir();
  config.tcpPort = 0;
  config.listenAddress = asio::ip::address_v4::loopback();
  config.beaconEnabled = false;
  config.mdnsEnabled = false;
  // The watcher runs on a thread of this record's, so that it is joined before the runtime goes.
  config.clipboardWatchEnabled = false;
  // Keys stay in the configuration, where a test compares them.
  config.credentialStoreEnabled = false;
  config.credentials = &credentials_;
  if (options.chunkDelay) config.chunkDelay = *options.chunkDelay;
  config.limits = short_limits();
  config.clipboard = clipboard;
  config.events = sink;
  config.network = std::make_shared<engine::net::TcpPeerNetwork>();
  auto started = engine::block_on_engine_start(runtime, std::move(config));
  if (!started) throw std::runtime_error(started.error().full());
  engine_.emplace(std::move(started).value());
  watching_ = std::thread(
      [watcher = watcher_, started_engine = *engine_] { watcher->clipboard_watch_loop(started_engine); });
}

LoopbackDevice::~LoopbackDevice() {
  watcher_->request_stop();
  watching_.join();
}

std::string LoopbackDevice::id() const {
  return engine_->with_state([](const engine::EngineState& state) { return state.config.deviceId; });
}

asio::ip::tcp::endpoint LoopbackDevice::endpoint() const {
  return {asio::ip::address_v4::loopback(), (*engine_)->port};
}

std::vector<vm::store::HistoryEntry> LoopbackDevice::history() const {
  return engine_->with_state([](const engine::EngineState& state) { return state.history; });
}

std::optional<engine::DeviceState> LoopbackDevice::device_row(const std::string& id) const {
  return engine_->with_state([&](const engine::EngineState& state) -> std::optional<engine::DeviceState> {
    const auto found = state.devices.find(id);
    if (found == state.devices.end()) return std::nullopt;
    return found->second;
  });
}

std::optional<vm::store::PairedPeer> LoopbackDevice::paired_peer(const std::string& id) const {
  return engine_->with_state([&](const engine::EngineState& state) -> std::optional<vm::store::PairedPeer> {
    const auto found = std::ranges::find(state.config.peers, id, &vm::store::PairedPeer::id);
    if (found == state.config.peers.end()) return std::nullopt;
    return *found;
  });
}

vm::util::Result<PairingCodes> pair_devices(ChangeSignal& signal, LoopbackDevice& asking,
                                            LoopbackDevice& answering) {
  // Added by its address, as the user types it.
  const std::string typed = "127.0.0.1:" + std::to_string(answering.endpoint().port());
  auto added = asking.runtime.block_on(
      engine::connect_address(asking.engine(), std::make_shared<vm::platform::SystemNameResolver>(), typed));
  if (!added) return std::move(added).error();
  const vm::protocol::DeviceIdentity identity = *added;

  struct Attempt {
    std::mutex mutex;
    std::optional<std::string> code;
    std::promise<vm::util::Status> result;
  };
  auto attempt = std::make_shared<Attempt>();
  auto [cancel_sender, cancel] = vm::runtime::make_oneshot<engine::PairCancel>();
  engine::net::ShowCode show = [attempt, &signal](const std::string& code) {
    {
      std::lock_guard lock(attempt->mutex);
      attempt->code = code;
    }
    signal.poke();
  };
  auto finished = attempt->result.get_future();
  auto task = [attempt, &signal, asking_engine = asking.engine(),
               target = engine::net::PairingTarget{identity, asio::ip::address_v4::loopback()},
               cancel = std::move(cancel), show = std::move(show)]() mutable -> asio::awaitable<void> {
    auto status = co_await engine::net::request_pairing(asking_engine, std::move(target), std::move(cancel),
                                                        std::move(show));
    attempt->result.set_value(std::move(status));
    signal.poke();
  };
  asking.runtime.spawn(std::move(task));

  std::optional<vm::runtime::OneShotSender<bool>> answer;
  std::string answering_code;
  const bool listed = signal.wait_for(
      [&] {
        return answering.engine().with_state([&](engine::EngineState& state) {
          if (state.incoming.empty() || !state.incoming.front().answer) return false;
          answering_code = state.incoming.front().code;
          answer = std::exchange(state.incoming.front().answer, std::nullopt);
          return true;
        });
      },
      step_limit);
  if (!listed)
    return vm::util::Error(vm::util::ErrorKind::TimedOut,
                           "the pair request never reached the answering device");
  static_cast<void>(std::move(*answer).send(true));
  if (finished.wait_for(step_limit) != std::future_status::ready)
    return vm::util::Error(vm::util::ErrorKind::TimedOut, "the pairing attempt did not end");
  VM_TRY_STATUS(finished.get());
  std::lock_guard lock(attempt->mutex);
  return PairingCodes{attempt->code.value_or(""), answering_code};
}

}  // namespace velmoranth_e2e
