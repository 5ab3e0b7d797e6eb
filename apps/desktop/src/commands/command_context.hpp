#pragma once

// What the commands reach: made once by the shell (or a headless bridge) and kept until every call has ended.

#include <functional>
#include <memory>
#include <optional>

#include "apps/window_system.hpp"
#include "engine/engine.hpp"
#include "engine/guarded.hpp"
#include "platform/hot_key_service.hpp"
#include "platform/name_resolver.hpp"
#include "platform/opener.hpp"
#include "quick/quick_state.hpp"
#include "runtime/runtime.hpp"
#include "updater/update_commands.hpp"
#include "updater/updater_settings.hpp"

namespace velmoranth_desktop_lib::commands {

// Every seam is set: the shell hands over its real backends, the tests fakes.
struct CommandContext {
  velmoranth_core::runtime::Runtime& runtime;
  // Empty until setup has started the engine.
  velmoranth_core::engine::Guarded<std::optional<velmoranth_core::engine::Engine>> engine;
  std::shared_ptr<velmoranth_core::apps::WindowSystem> windows;
  std::shared_ptr<platform::HotKeyService> hot_keys;
  std::shared_ptr<platform::Opener> opener;
  // What check_update and install_update run with, and how their events reach every page.
  updater::UpdaterSettings updater{};
  updater::EmitEvent emit_event{};
  quick::QuickState& quick;
  // Hides the quick-paste window and gives the foreground back to the window it came over.
  std::function<void()> hide_quick_window;
  // Whether the quick-paste window holds the focus now; a context without windows has none to hold it.
  std::function<bool()> quick_window_focused = [] { return false; };
  // Sends the paste keystroke (Ctrl+V) to the window in front once the quick window is gone. Blocks: the
  // commands run it on the blocking pool. A context without a keyboard refuses.
  std::function<velmoranth_core::util::Status()> paste_keystroke = [] {
    return velmoranth_core::util::Status(velmoranth_core::util::Error(
        velmoranth_core::util::ErrorKind::Other, "there is no keyboard to send the paste keystroke to"));
  };
  // Resolves the host names typed into the connect dialog.
  std::shared_ptr<velmoranth_core::platform::NameResolver> resolver =
      std::make_shared<velmoranth_core::platform::SystemNameResolver>();
};

std::optional<velmoranth_core::engine::Engine> started_engine(CommandContext& context);

}  // namespace velmoranth_desktop_lib::commands
