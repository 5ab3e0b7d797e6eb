#pragma once

// One device of the loopback scenario: a whole engine with the real network layer in a runtime of its own
// (as if in a process of its own), listening on 127.0.0.1 on a system-chosen port, beacons and multicast
// DNS off, its own data and download folders, its own in-memory clipboard watched by the real clipboard
// watcher, and a sink that records what the user would see. It runs on the real clock with the engine's
// intervals and the network's time limits shortened where a step waits on them.
//
//   ChangeSignal signal;
//   LoopbackDevice a(signal, "A"), b(signal, "B");
//   auto codes = pair_devices(signal, a, b);   // A asks, B's user accepts

#include <asio/ip/tcp.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/capture/clipboard_watcher.hpp"
#include "engine/engine.hpp"
#include "engine/engine_state.hpp"
#include "loopback/change_signal.hpp"
#include "loopback/recorders.hpp"
#include "platform/fake/credential_store.hpp"
#include "runtime/runtime.hpp"
#include "store/config.hpp"
#include "store/history.hpp"
#include "support/scratch_folder.hpp"
#include "util/result.hpp"

namespace velmoranth_e2e {

struct DeviceOptions {
  // The pause the device makes between two file chunks it sends.
  std::optional<std::chrono::milliseconds> chunkDelay = std::nullopt;
  // The clipboard under the recorder; an in-memory fake when none is given.
  std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> clipboard = nullptr;
};

class LoopbackDevice {
 public:
  // Starts the engine and its watcher; throws when the engine does not start.
  LoopbackDevice(ChangeSignal& signal, std::string name, DeviceOptions options = {});
  LoopbackDevice(const LoopbackDevice&) = delete;
  LoopbackDevice& operator=(const LoopbackDevice&) = delete;
  // Stops the watcher; the runtime then ends the engine's tasks.
  ~LoopbackDevice();

  const velmoranth_core::engine::Engine& engine() const { return *engine_; }
  std::string id() const;
  asio::ip::tcp::endpoint endpoint() const;
  std::filesystem::path data_dir() const { return folder_.path() / "data"; }
  std::filesystem::path download_dir() const { return folder_.path() / "downloads"; }
  // A folder of this device's that the engine never looks at, for the files a test sends.
  std::filesystem::path outside_dir() const { return folder_.path() / "outside"; }

  std::vector<velmoranth_core::store::HistoryEntry> history() const;
  std::optional<velmoranth_core::engine::DeviceState> device_row(const std::string& id) const;
  std::optional<velmoranth_core::store::PairedPeer> paired_peer(const std::string& id) const;

  // Declared first, so that it goes last: the engine's tasks, sockets and blocking jobs belong to it.
  velmoranth_core::runtime::Runtime runtime;
  std::shared_ptr<RecordingClipboard> clipboard;
  std::shared_ptr<RecordingSink> sink;

 private:
  velmoranth_test::ScratchFolder folder_;
  velmoranth_core::platform::fake::FakeCredentialStore credentials_;
  std::shared_ptr<velmoranth_core::engine::PollingClipboardWatcher> watcher_;
  std::optional<velmoranth_core::engine::Engine> engine_;
  std::thread watching_;
};

// The codes both sides showed.
struct PairingCodes {
  std::string asking;
  std::string answering;
};

// `asking` adds `answering` by its loopback address (connect_address) and asks to pair with the listed
// device as the pair command does; once `asking` shows its code and `answering` lists the request (its
// "pairRequest" notice), the user of `answering` accepts through the request's answer by its id, as the
// respond command does. The error of the attempt, or a text saying which wait ran out.
velmoranth_core::util::Result<PairingCodes> pair_devices(ChangeSignal& signal, LoopbackDevice& asking,
                                                         LoopbackDevice& answering);

}  // namespace velmoranth_e2e
