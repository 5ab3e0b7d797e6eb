#pragma once

// The tray icon and its menu: the user's way back to the main window, to send the clipboard, to pause
// syncing and to quit. Built once by setup through a TrayPort; its handlers run on the main thread.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "shell/shell_state.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib {

struct TrayMenuEntry {
  enum class Kind { Item, CheckItem, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string label;

  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Pressed, Released };

// What happened at the icon.
struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Released;
};

struct TrayHandlers {
  // The id of the chosen menu entry.
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

struct TrayDefinition {
  std::string id;
  std::string tooltip;
  // PNG bytes, decoded when the tray is built.
  std::span<const std::uint8_t> icon_png;
  std::vector<TrayMenuEntry> menu;
  // Off here: the menu opens on the right button only.
  bool menu_on_left_click = false;
};

// The system tray. A missing tray host is no failure: the icon then shows once one appears, or never.
class TrayPort {
 public:
  virtual ~TrayPort() = default;

  // Makes the menu entries, the menu, the icon and the tray icon, in that order; the first of them that
  // cannot be made is the error. Only once.
  virtual velmoranth_core::util::Status build(const TrayDefinition& definition, TrayHandlers handlers) = 0;
  // Sets the mark of the check entry `id`; on the main thread, after build.
  virtual void set_checked(std::string_view id, bool checked) = 0;
};

// The tray this program shows: id "main", tooltip "Velmoranth", the compiled-in 32 × 32 icon and the menu
// "open", "send", a separator, the check item "pause" (unchecked), a separator, "quit".
TrayDefinition tray_definition();

// What the tray's handlers reach.
struct TrayTargets {
  App& app;
  ShellState& shell;
};

// "open" shows the main window; "send" starts sending what the clipboard holds and drops the outcome;
// "pause" turns the engine's pause state over (the mark follows with the next snapshot); "quit" ends the
// application with 0; any other id does nothing.
void on_tray_menu_event(const TrayTargets& targets, std::string_view id);

// The left button's release shows the main window; every other event is left to the system (the right
// button's release opens the menu).
void on_tray_icon_event(const TrayTargets& targets, const TrayIconEvent& event);

// Builds the tray with the two handlers and makes its "pause" entry the shell's pause item.
velmoranth_core::util::Status build_tray(TrayPort& port, const TrayTargets& targets);

}  // namespace velmoranth_desktop_lib
