/*
 * Assembles the services the application runs on: it creates the platform's window system,
 * clipboard, network, discovery and opener, and wraps the login start and the quick window's
 * native side. One window system is shared by the quick window, the clipboard watcher and the
 * returned services. The result also holds callbacks that refer to the caller's objects, so those
 * have to outlive it.
 */
#include "host/process/program_services.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "discovery/discovery_service.hpp"
#include "engine/capture/clipboard_watcher.hpp"
#include "engine/net/tcp_peer_network.hpp"
#include "host/process/main_thread.hpp"
#include "logbuf/log_sink.hpp"
#include "osinfo/os_label.hpp"
#include "platform/credential_store.hpp"
#include "platform/host_name.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "platform/system_clipboard.hpp"
#include "platform/unavailable_hot_key_service.hpp"
#include "platform/window_system.hpp"
#include "quick/quick_native.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

namespace core = velmoranth_core;

// Without a manager every call fails with its error: the first-run rule then writes no marker and tries
// again at the next start.
LoginStart login_start_of(const core::util::Result<autostart::AutostartManager>& manager) {
  // Captures the Result by reference and looks at it on each call, so it must outlive the
  // LoginStart. A missing manager is an error here, not `false`, which would read as switched off.
  return {.is_enabled = [&manager]() -> core::util::Result<bool> {
            if (!manager) return manager.error();
            return manager->is_enabled();
          },
          .enable = [&manager]() -> core::util::Status {
            if (!manager) return manager.error();
            return manager->enable();
          }};
}

// The quick window's native side over the display, or, without it (no display or no hot keys), the
// refusing hot keys, a plain hide and no paste keystroke, so that the rest of the program still runs.
quick::QuickNative quick_native_or_fallback(App& app, QtWindowService& windows,
                                            std::shared_ptr<core::apps::WindowSystem> window_system) {
  // Work handed to `post` runs at once when it comes from the main thread and is queued from
  // another.
  auto started = quick::start_quick_native({.quick = app.quick,
                                            .windows = app.windows,
                                            .window_system = std::move(window_system),
                                            .native_window = [&windows](std::string_view label) {
                                              // Looks the window up by its label on each call in
                                              // place of keeping a pointer to it.
                                              return windows.native_window(label);
                                            },
                                            .events = app.events,
                                            .post = run_on_main_thread,
                                            .display = ""});
  if (started) return std::move(*started);
  // A failed start is only logged: program_services has no error result, and its caller gets a
  // full set of services in either case.
  VM_LOG_WARN("velmoranth_desktop_lib", "the quick-paste window works without its shortcut: {}",
              started.error().full());
  // Hiding goes through the application's own windows by label, as there is no native side to do
  // it; `app` is captured by reference and has to outlive the callback.
  return {.hot_keys = std::make_shared<platform::UnavailableHotKeyService>(),
          .hide_quick_window = [&app] { static_cast<void>(app.windows.hide(quick_window_label)); },
          .paste_keystroke = {}};
}

}  // namespace

SetupServices program_services(App& app, QtWindowService& windows, core::runtime::Runtime& runtime,
                               TrayPort& tray, const core::util::Result<autostart::AutostartManager>& login_start) {
  auto window_system = platform::make_window_system();
  // Passes a copy of the shared pointer, because `window_system` is still needed twice below.
  quick::QuickNative quick_native = quick_native_or_fallback(app, windows, window_system);
  // The members of `quick_native` are moved out one by one; it is local and not read again
  // afterwards.
  return {.runtime = runtime,
          .clock = core::runtime::system_clock(),
          .credentials = core::platform::system_credential_store(),
          .clipboard = platform::make_system_clipboard(),
          .network = std::make_shared<core::engine::net::TcpPeerNetwork>(),
          .discovery = std::make_shared<core::discovery::SystemDiscovery>(),
          .clipboard_watcher = std::make_shared<core::engine::PollingClipboardWatcher>(window_system),
          .window_system = window_system,
          .hot_keys = std::move(quick_native.hot_keys),
          .opener = std::make_shared<platform::linux_desktop::XdgOpener>(),
          .tray = tray,
          .login_start = login_start_of(login_start),
          .post_to_main_thread = [](std::function<void()> job) { run_on_main_thread(std::move(job)); },
          .hide_quick_window = std::move(quick_native.hide_quick_window),
          .paste_keystroke = std::move(quick_native.paste_keystroke),
          .init_logging = core::logbuf::init,
          .host_name = core::platform::dns_host_name,
          .os_label = core::osinfo::os_label,
          .engine_options = {},
          .check_mark_limit = check_mark_limit};
}

}  // namespace velmoranth_desktop_lib::host
