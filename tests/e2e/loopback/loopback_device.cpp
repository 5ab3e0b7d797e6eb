#include "loopback/loopback_device.hpp"

#include <asio/awaitable.hpp>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <utility>
#include <variant>

#include "apps/fake/fake_window_system.hpp"
#include "clipboard/fake/fake_clipboard.hpp"
#include "engine/devices/connect_address.hpp"
#include "engine/engine_start.hpp"
#include "engine/net/outgoing_pair.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "platform/name_resolver.hpp"
#include "runtime/oneshot.hpp"
#include "short_limits.hpp"
#include "support/hang_limit.hpp"

namespace velmoranth_e2e {

namespace vm = velmoranth_core;
namespace engine = vm::engine;

namespace {

// The steps' waits bound a hang only.
constexpr std::chrono::milliseconds step_limit = velmoranth_test::hang_limit;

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
  // The watcher takes what the clipboard holds at its first look as present, not as a copy: a copy made
  // before its second look (the first that compares) could be lost, as a copy made before the program
  // started is. On a loaded machine the thread can start late. A clipboard that tells of changes is looked
  // at again only after one: the watcher's first wait follows its first look.
  if (!signal.wait_for([&] { return clipboard->looks() >= 2 || clipboard->waits() >= 1; }, step_limit)) {
    watcher_->request_stop();
    watching_.join();
    throw std::runtime_error("the clipboard watcher never looked at the clipboard");
  }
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

  // The pair command's own call: the attempt follows the device table's row and keeps its code in the
  // engine's outgoing record, where the page reads it.
  auto result = std::make_shared<std::promise<vm::util::Status>>();
  auto finished = result->get_future();
  auto task = [result, &signal, asking_engine = asking.engine(),
               device_id = added->id]() mutable -> asio::awaitable<void> {
    auto status = co_await engine::net::pair_with_device(asking_engine, std::move(device_id));
    result->set_value(std::move(status));
    signal.poke();
  };
  asking.runtime.spawn(std::move(task));

  // The user compares the two codes while the attempt waits for the answer.
  PairingCodes codes;
  std::string request_id;
  const bool shown = signal.wait_for(
      [&] {
        const auto asking_code =
            asking.engine().with_state([](const engine::EngineState& state) -> std::optional<std::string> {
              return state.outgoing ? state.outgoing->code : std::nullopt;
            });
        // The request's id and code.
        const auto listed = answering.engine().with_state(
            [](const engine::EngineState& state) -> std::optional<std::pair<std::string, std::string>> {
              if (state.incoming.empty() || !state.incoming.front().answer) return std::nullopt;
              return std::pair(state.incoming.front().requestId, state.incoming.front().code);
            });
        // The user answers once told of the request.
        const auto notices = answering.sink->notices();
        const bool told = std::ranges::any_of(notices, [](const engine::Notice& notice) {
          return std::holds_alternative<engine::Notice::PairRequest>(notice.notice);
        });
        if (!asking_code || !listed || !told) return false;
        codes = {*asking_code, listed->second};
        request_id = listed->first;
        return true;
      },
      step_limit);
  if (!shown)
    return vm::util::Error(
        vm::util::ErrorKind::TimedOut,
        "the asking device showed no code, or the request never reached the answering one");

  // Accepted as "respond_pair" does: the request's answer is taken out under the lock and sent after it.
  auto answer = answering.engine().with_state([&](engine::EngineState& state) {
    std::optional<vm::runtime::OneShotSender<bool>> taken;
    const auto found = std::ranges::find(state.incoming, request_id, &engine::PendingPairRequest::requestId);
    if (found != state.incoming.end()) std::swap(taken, found->answer);
    return taken;
  });
  if (!answer)
    return vm::util::Error(vm::util::ErrorKind::NotFound, "the pair request left before its answer");
  static_cast<void>(std::move(*answer).send(true));
  if (finished.wait_for(step_limit) != std::future_status::ready)
    return vm::util::Error(vm::util::ErrorKind::TimedOut, "the pairing attempt did not end");
  VM_TRY_STATUS(finished.get());
  return codes;
}

}  // namespace velmoranth_e2e
