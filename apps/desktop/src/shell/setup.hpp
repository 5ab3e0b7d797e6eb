#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "apps/window_system.hpp"
#include "clipboard/clipboard_backend.hpp"
#include "engine/engine_config.hpp"
#include "engine/services.hpp"
#include "platform/credential_store.hpp"
#include "platform/hot_key_service.hpp"
#include "platform/opener.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "shell/event_sink.hpp"
#include "shell/main_thread_call.hpp"
#include "shell/setup_rules.hpp"
#include "shell/shell_state.hpp"
#include "shell/tray.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib {

// Everything setup reaches beyond the application handle: the real services in the program, fakes in tests.
struct SetupServices {
  // The process's runtime, made before setup and never destroyed.
  velmoranth_core::runtime::Runtime& runtime;
  velmoranth_core::runtime::Clock& clock;
  velmoranth_core::platform::CredentialStore& credentials;
  std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> clipboard;
  std::shared_ptr<velmoranth_core::engine::PeerNetwork> network;
  std::shared_ptr<velmoranth_core::engine::DiscoveryService> discovery;
  std::shared_ptr<velmoranth_core::engine::ClipboardWatcher> clipboard_watcher;
  std::shared_ptr<velmoranth_core::apps::WindowSystem> window_system;
  // The global hot keys the quick-paste shortcut registers with.
  std::shared_ptr<platform::HotKeyService> hot_keys;
  std::shared_ptr<platform::Opener> opener;
  TrayPort& tray;
  LoginStart login_start;
  PostToMainThread post_to_main_thread;
  std::function<void()> hide_quick_window;
  // The paste keystroke of the quick-paste commands; empty: the commands refuse to paste.
  std::function<velmoranth_core::util::Status()> paste_keystroke;
  // Sets the log sink up over the data folder (logbuf::init in the program).
  std::function<void(const std::filesystem::path& data_folder)> init_logging;
  std::function<std::optional<std::string>()> host_name;
  std::function<std::optional<std::string>()> os_label;
  // The start record's plain values: the production ones unless a test changes them. Setup sets the data
  // folder, the platform and the default device name itself.
  velmoranth_core::engine::EngineOptions engine_options;
  std::chrono::milliseconds check_mark_limit = velmoranth_desktop_lib::check_mark_limit;
};

// The setup hook: runs once on the main thread after both windows exist (hidden) and before the event loop
// handles any event. In order: the log sink and the start line, the engine start (its failure is the
// error, with nothing of the tray or shortcut made), the engine into the shell state, the quick-paste
// shortcut (a failure is a warning), the daily update check, the tray (its failure is the error), start at
// login on the first run, the history flush as the exit hook, the command handler over the shell state, and
// last the main window, hidden for a hidden launch and shown otherwise. The caller keeps the shell state for
// the life of the process.
velmoranth_core::util::Result<std::unique_ptr<ShellState>> setup_app(App& app, SetupServices& services);

}  // namespace velmoranth_desktop_lib
