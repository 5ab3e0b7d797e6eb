#pragma once

// What setup leaves behind for the shell's handlers, kept until the process ends.

#include <functional>
#include <memory>
#include <optional>

#include "commands/command_context.hpp"
#include "commands/command_table.hpp"
#include "engine/guarded.hpp"

namespace velmoranth_desktop_lib {

// The tray's "pause" check item. Only the event sink sets its mark, from every snapshot; on the main thread.
struct PauseMenuItem {
  std::function<void(bool checked)> set_checked;
};

// Empty until setup has built the tray, which comes after the engine and so after its first snapshots.
using PauseMenuSlot = velmoranth_core::engine::Guarded<std::optional<PauseMenuItem>>;

struct ShellState {
  // The engine (set once, when it has started), the quick-paste state and the services of the commands.
  commands::CommandContext commands;
  commands::CommandTable table;
  // Shared with the event sink, which the engine holds.
  std::shared_ptr<PauseMenuSlot> pause_item = std::make_shared<PauseMenuSlot>();
};

}  // namespace velmoranth_desktop_lib
