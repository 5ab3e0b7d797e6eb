#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/window_service.hpp"
#include "autostart/autostart.hpp"
#include "commands/command_call.hpp"
#include "config/app_context.hpp"
#include "events/event_bus.hpp"
#include "quick/quick_state.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib {

// The application handle that the shell's hooks and handlers receive. Made by `run` before the setup hook
// and kept for the life of the process.
struct App {
  // The compiled-in configuration (windows, security, the updater's endpoints and key).
  const config::AppContext& context;
  WindowService& windows;
  quick::QuickState& quick;
  // Events to every page and native listener, from any thread.
  EventBus& events;
  // The start at login of this program with the argument "--hidden", or why there is none; the pages'
  // switch and the setup share it.
  const velmoranth_core::util::Result<autostart::AutostartManager>& login_start;
  // The process's arguments, the program path first, as the system gave them.
  std::vector<std::string> arguments;
  // The application data folder; it exists (made owner-only) before the application is built.
  std::filesystem::path data_folder;
  // Ends the event loop with the exit code; any thread may call it. Only an exit with a code ends the
  // application: closing windows never does.
  std::function<void(int)> exit;
  // Runs on the main thread after the event loop has ended, before the process ends with the code; the
  // engine and its threads are not torn down.
  std::function<void()> exit_hook;
  // Receives every page call of the application's own commands (all but the framework's "plugin:…"
  // ones), on the main thread; the setup hook installs it. Until then such a call is rejected.
  std::function<void(commands::CommandCall)> command_handler;
  // Hides the quick window and gives the foreground back to the window it came over; the setup hook
  // installs it. Until then a close request of the quick window only hides it.
  std::function<void()> hide_quick_window;
};

}  // namespace velmoranth_desktop_lib
