#pragma once

// One engine in a scratch data folder, on a manual clock, with fakes for everything around it. The
// listener binds 127.0.0.1 on a system-chosen port; the download folder is inside the scratch folder. The
// engine reads `clock` through `faults`, which changes nothing until a test asks it to fail or to stall.
//
//   EngineHarness harness;
//   auto engine = harness.prepare();      // state loaded, no task running: drive operations directly
//   auto engine = harness.start();        // the whole engine start, every task running
//   ASSERT_TRUE(engine) << engine.error().full();

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard/fake/fake_clipboard.hpp"
#include "engine/engine.hpp"
#include "engine/engine_start.hpp"
#include "platform/fake/credential_store.hpp"
#include "runtime/fake/manual_clock.hpp"
#include "runtime/notifier.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"
#include "support/engine_fakes.hpp"
#include "support/faulty_clock.hpp"
#include "support/scratch_folder.hpp"
#include "util/base64.hpp"

namespace velmoranth_test {

class EngineHarness {
 public:
  EngineHarness() : EngineHarness(std::nullopt) {}
  // With a root, the data and download folders are under it and outlive this harness: another harness on
  // the same root is a restart of the engine.
  explicit EngineHarness(std::optional<std::filesystem::path> root)
      : clock(runtime),
        faults(clock),
        clipboard(std::make_shared<velmoranth_core::clipboard::fake::FakeClipboard>()),
        events(std::make_shared<FakeEventSink>()),
        log(std::make_shared<StartLog>()),
        network(std::make_shared<FakePeerNetwork>(log)),
        discovery(std::make_shared<FakeDiscovery>(log)),
        watcher(std::make_shared<FakeClipboardWatcher>(log)),
        root_(root ? *root : folder.path()) {}

  std::filesystem::path data_dir() const { return root_ / "data"; }

  // A start record for the scratch folder: discovery sources and the clipboard watcher off, the credential
  // store on (the fake one).
  velmoranth_core::engine::EngineConfig config() {
    velmoranth_core::engine::EngineConfig config;
    config.dataDir = data_dir();
    config.platform = "windows";
    config.defaultDeviceName = "Desktop";
    config.downloadDirOverride = root_ / "downloads";
    config.tcpPort = 0;
    config.beaconEnabled = false;
    config.mdnsEnabled = false;
    config.clipboardWatchEnabled = false;
    config.credentialStoreEnabled = true;
    config.listenAddress = asio::ip::address_v4::loopback();
    config.clipboard = clipboard;
    config.events = events;
    config.clock = &faults;
    config.credentials = &credentials;
    config.network = network;
    config.discovery = discovery;
    config.clipboardWatcher = watcher;
    return config;
  }

  // Writes "config.json" before the engine starts.
  void write_config(const velmoranth_core::store::Config& stored) {
    std::filesystem::create_directories(data_dir());
    static_cast<void>(velmoranth_core::store::write_config_file(data_dir() / "config.json", stored));
  }

  velmoranth_core::util::Result<velmoranth_core::engine::Engine> prepare() { return prepare(config()); }
  velmoranth_core::util::Result<velmoranth_core::engine::Engine> prepare(
      velmoranth_core::engine::EngineConfig start_record) {
    auto prepared = velmoranth_core::engine::prepare_engine(runtime, std::move(start_record));
    if (!prepared) return std::move(prepared).error();
    velmoranth_core::engine::Engine engine = prepared->engine;
    prepared_.push_back(std::move(prepared).value());
    return engine;
  }

  // Lets the prepared engines go, as the end of their process would: once the test's own copies are gone
  // too, their data folder is free for the next start.
  void end_prepared() { prepared_.clear(); }

  velmoranth_core::util::Result<velmoranth_core::engine::Engine> start() { return start(config()); }
  velmoranth_core::util::Result<velmoranth_core::engine::Engine> start(
      velmoranth_core::engine::EngineConfig start_record) {
    return velmoranth_core::engine::block_on_engine_start(runtime, std::move(start_record));
  }

  // Tasks still running at the end of a test (a discovery pump draining its channel, say) use the clock and
  // the fakes; they must come to rest before those members go.
  ~EngineHarness() { static_cast<void>(runtime.settle()); }
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // Whether `notifier` holds a wake-up; takes it. Nothing else may wait on that notifier meanwhile.
  // Defined in engine_harness.cpp, as the fakes' coroutines are.
  bool take_wakeup(velmoranth_core::runtime::Notifier& notifier);

  // Declared first, so that it goes last: the engines' tasks and sockets belong to it.
  velmoranth_core::runtime::Runtime runtime;
  velmoranth_core::runtime::fake::ManualClock clock;
  FaultyClock faults;
  ScratchFolder folder;
  velmoranth_core::platform::fake::FakeCredentialStore credentials;
  std::shared_ptr<velmoranth_core::clipboard::fake::FakeClipboard> clipboard;
  std::shared_ptr<FakeEventSink> events;
  std::shared_ptr<StartLog> log;
  std::shared_ptr<FakePeerNetwork> network;
  std::shared_ptr<FakeDiscovery> discovery;
  std::shared_ptr<FakeClipboardWatcher> watcher;

 private:
  std::filesystem::path root_;
  std::vector<velmoranth_core::engine::PreparedEngine> prepared_;
};

// A paired peer with a usable session key (32 bytes of `fill`).
inline velmoranth_core::store::PairedPeer paired_peer(std::string id, std::string name = "Laptop",
                                                      std::uint8_t fill = 7) {
  velmoranth_core::store::PairedPeer peer;
  peer.id = std::move(id);
  peer.name = std::move(name);
  peer.platform = "macos";
  peer.key = velmoranth_core::util::base64_encode(std::vector<std::uint8_t>(32, fill));
  return peer;
}

}  // namespace velmoranth_test
