/*
 * Builds the clipboard, window system and credential store that the options ask for, then starts
 * an engine wired to them. The objects are kept in one BridgeEngine beside the engine, which uses
 * them while it runs. X11 mode uses the system clipboard and windows of the given display;
 * otherwise both stay inside the process.
 */
#include "bridge/bridge_engine.hpp"

#include "apps/fake/fake_window_system.hpp"
#include "discovery/discovery_service.hpp"
#include "engine/capture/clipboard_watcher.hpp"
#include "engine/engine_start.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "platform/in_process_clipboard.hpp"
#include "platform/system_clipboard.hpp"
#include "platform/window_system.hpp"

namespace velmoranth_e2e {

namespace engine = velmoranth_core::engine;
namespace desktop_platform = velmoranth_desktop_lib::platform;

velmoranth_core::util::Result<std::unique_ptr<BridgeEngine>> start_bridge_engine(
    velmoranth_core::runtime::Runtime& runtime, const BridgeOptions& options, std::shared_ptr<LineOutput> output) {
  auto made = std::make_unique<BridgeEngine>();
  if (options.clipboard == ClipboardMode::X11) {
    made->clipboard = desktop_platform::make_system_clipboard({.display = options.display, .limits = {}});
    made->windows = desktop_platform::make_window_system({.display = options.display, .limits = {}});
  } else {
    made->clipboard = std::make_shared<desktop_platform::InProcessClipboard>();
    made->windows = std::make_shared<velmoranth_core::apps::fake::FakeWindowSystem>();
  }
  made->credentials = std::make_unique<velmoranth_core::platform::fake::FakeCredentialStore>();

  engine::EngineConfig config;
  // Assigning through the base reference copies just the option part; the fields set below belong
  // to the rest of the config.
  static_cast<engine::EngineOptions&>(config) = options.engine;
  config.clipboard = made->clipboard;
  config.events = std::make_shared<LineEventSink>(std::move(output));
  // A bare pointer: the store must outlive the engine. BridgeEngine declares the engine last, so
  // it is destroyed first.
  config.credentials = made->credentials.get();
  config.network = std::make_shared<engine::net::TcpPeerNetwork>();
  config.discovery = std::make_shared<velmoranth_core::discovery::SystemDiscovery>();
  config.clipboardWatcher = std::make_shared<engine::PollingClipboardWatcher>(made->windows);
  // On a failed start the error is returned and everything made so far is released with `made`.
  VM_TRY(made->engine, engine::block_on_engine_start(runtime, std::move(config)));
  return made;
}

}  // namespace velmoranth_e2e
