/*
 * Assembles the running application from the app handle and the injected services. The engine
 * starts first, reporting through an event sink that shares the pause slot with the shell state.
 * Once started, it is copied into the command context, the updater settings and the exit hook, so
 * commands, tray, updates and quitting all work on the same engine. Only a failed engine start or
 * tray build aborts; the shortcut and the login entry may fail without stopping the start.
 */
#include "shell/setup.hpp"

#include <string_view>
#include <utility>

#include "app/window_ops.hpp"
#include "commands/desktop_commands.hpp"
#include "config/app_context.hpp"
#include "engine/engine.hpp"
#include "engine/engine_start.hpp"
#include "engine/history/history_saver.hpp"
#include "quick/quick_shortcut.hpp"
#include "updater/update_commands.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib {

namespace {

namespace engine = velmoranth_core::engine;
using velmoranth_core::util::Error;
using velmoranth_core::util::Result;

constexpr std::string_view log_target = "velmoranth_desktop_lib";

engine::EngineConfig start_record(const App& app, const SetupServices& services,
                                  std::shared_ptr<engine::EventSink> sink) {
  engine::EngineConfig config;
  // Assigns only the EngineOptions part, and does so first, so that the values set below win over
  // whatever the options carry.
  static_cast<engine::EngineOptions&>(config) = services.engine_options;
  config.dataDir = app.data_folder;
  config.platform = platform_name;
  config.defaultDeviceName = default_device_name(services.host_name());
  config.clipboard = services.clipboard;
  config.events = std::move(sink);
  // Clock and credentials go in as plain addresses, so both must outlive the engine; the services
  // around them are shared pointers.
  config.clock = &services.clock;
  config.credentials = &services.credentials;
  config.network = services.network;
  config.discovery = services.discovery;
  config.clipboardWatcher = services.clipboard_watcher;
  return config;
}

// Writes what the engine still holds in memory; a failure is only logged, as the process ends anyway.
void flush_before_exit(const engine::Engine& started, std::string_view why) {
  if (auto flushed = engine::flush_history(started); !flushed) {
    VM_LOG_WARN(log_target, "{}: {}", why, flushed.error().full());
  }
}

updater::UpdaterSettings updater_settings(const App& app, const SetupServices& services,
                                          const engine::Engine& started) {
  updater::UpdaterSettings settings = updater::default_updater_settings();
  settings.endpoints = app.context.updater.endpoints;
  settings.pubkey = app.context.updater.pubkey;
  settings.data_dir = app.data_folder;
  // Holds its own share of the opener, since the updater may call this long after setup has
  // returned.
  settings.open_package = [opener = services.opener](const std::filesystem::path& package) {
    return opener->open_package(package);
  };
  // Captures the engine by value, because the reference passed in points at a local of setup_app.
  settings.flush_history = [started] { flush_before_exit(started, "before the update"); };
  settings.exit_process = app.exit;
  return settings;
}

}  // namespace

Result<std::unique_ptr<ShellState>> setup_app(App& app, SetupServices& services) {
  // Comes before anything that logs, so the start line and later warnings find the sink in place.
  services.init_logging(app.data_folder);
  VM_LOG_INFO(log_target, "Velmoranth {} 시작 ({})", config::version_text, services.os_label().value_or(""));

  EventBus& events = app.events;
  // Lives on the heap because the tray handlers and the command handler keep its address: handing
  // the unique_ptr to the caller leaves that address unchanged, while destroying the state would
  // leave them dangling.
  std::unique_ptr<ShellState> shell(new ShellState{
      .commands = {.runtime = services.runtime,
                   .engine = {},
                   .windows = services.window_system,
                   .hot_keys = services.hot_keys,
                   .opener = services.opener,
                   .updater = {},
                   .emit_event = [&events](std::string_view name, std::string_view payload) {
                     events.emit(name, std::string(payload));
                   },
                   .quick = app.quick,
                   .hide_quick_window = services.hide_quick_window},
      .table = commands::desktop_commands()});
  if (services.paste_keystroke) shell->commands.paste_keystroke = services.paste_keystroke;
  shell->commands.quick_window_focused = [&windows = app.windows] {
    // A failed focus query counts as not focused.
    const auto focused = windows.is_focused(quick_window_label);
    return focused && *focused;
  };
  app.hide_quick_window = services.hide_quick_window;

  auto sink = std::make_shared<DesktopEventSink>(events, app.windows, shell->pause_item,
                                                 services.post_to_main_thread, services.check_mark_limit);
  // Blocks the main thread until the engine has started. Snapshots sent meanwhile find the pause
  // slot empty, so the sink returns without waiting for this blocked thread.
  Result<engine::Engine> started =
      engine::block_on_engine_start(services.runtime, start_record(app, services, std::move(sink)));
  if (!started) return Error(started.error().kind(), started.error().outer());

  // Copies the shortcut out while the state is accessible, so the registration below works on its
  // own string.
  const std::string shortcut = started->with_state(
      [](const engine::EngineState& state) { return state.config.settings.quickShortcut; });
  shell->commands.engine.with([&](std::optional<engine::Engine>& slot) { slot = *started; });
  // Must be filled before the update loop is spawned, which is handed these settings.
  shell->commands.updater = updater_settings(app, services, *started);

  if (auto registered = quick::register_quick_shortcut(app.quick, *services.hot_keys, shortcut); !registered) {
    VM_LOG_WARN(log_target, "quick paste shortcut: {}", registered.error().outer());
  }

  services.runtime.spawn(updater::update_check_loop(services.runtime, services.clock, shell->commands.updater,
                                                    shell->commands.emit_event));

  // Needs the engine in its slot, since the "send" and "pause" entries do nothing without one. The
  // targets hold references to the app and the shell state.
  if (auto built = build_tray(services.tray, TrayTargets{app, *shell}); !built) return std::move(built).error();

  // Runs after the last step that can fail, so an aborted start-up never touches the login entry.
  apply_login_start_rule(app.data_folder, services.login_start);

  // Quit and the exit signals end the event loop; the last changes, a copy being taken then included, must
  // reach the disk before the process ends.
  app.exit_hook = [engine = *started] {
    // The watcher stops before the flush; a copy it delivered afterwards would stay in memory and
    // be lost.
    if (engine->clipboardWatcher) engine->clipboardWatcher->stop_watching();
    flush_before_exit(engine, "at exit");
  };
  // No page call is handled before setup returns, so the pages' commands start with everything in place.
  app.command_handler = [state = shell.get()](commands::CommandCall call) {
    commands::invoke(state->table, state->commands, std::move(call));
  };

  // Comes last, so a start-up that failed above never shows the window.
  if (launched_hidden(app.arguments)) {
    hide_main_window(app.windows);
  } else {
    show_main_window(app.windows);
  }
  return shell;
}

}  // namespace velmoranth_desktop_lib
