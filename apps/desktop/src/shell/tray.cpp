#include "shell/tray.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "app/window_ops.hpp"
#include "engine/capture/clipboard_capture.hpp"
#include "engine/engine.hpp"
#include "engine/ui/pause.hpp"

extern const std::uint8_t velmoranth_tray_icon_png[];
extern const std::size_t velmoranth_tray_icon_png_size;

namespace velmoranth_desktop_lib {

namespace {

using velmoranth_core::engine::Engine;
using velmoranth_core::engine::EngineState;
using Kind = TrayMenuEntry::Kind;

constexpr std::string_view pause_id = "pause";

}  // namespace

TrayDefinition tray_definition() {
  return {.id = "main",
          .tooltip = "Velmoranth",
          .icon_png = std::span(velmoranth_tray_icon_png, velmoranth_tray_icon_png_size),
          .menu = {{Kind::Item, "open", "Velmoranth 열기"},
                   {Kind::Item, "send", "현재 클립보드 보내기"},
                   {Kind::Separator, "", ""},
                   {Kind::CheckItem, std::string(pause_id), "동기화 일시정지"},
                   {Kind::Separator, "", ""},
                   {Kind::Item, "quit", "종료"}},
          .menu_on_left_click = false};
}

void on_tray_menu_event(const TrayTargets& targets, std::string_view id) {
  // The tray exists only once the engine has started, so the engine is always there by now.
  const std::optional<Engine> engine = commands::started_engine(targets.shell.commands);
  if (id == "open") {
    show_main_window(targets.app.windows);
  } else if (id == "send") {
    if (!engine) return;
    // Success and failure (an empty clipboard, say) alike leave no trace: the entry, if any, shows in the
    // history through the engine.
    targets.shell.commands.runtime.spawn([engine = *engine]() -> asio::awaitable<void> {
      static_cast<void>(co_await velmoranth_core::engine::send_captured_clip(engine));
    });
  } else if (id == pause_id) {
    if (!engine) return;
    // Read and set apart: a command changing the state in between is overwritten by the toggle.
    const bool paused = engine->with_state([](const EngineState& state) { return state.paused; });
    velmoranth_core::engine::set_paused(*engine, !paused);
  } else if (id == "quit") {
    targets.app.exit(0);
  }
}

void on_tray_icon_event(const TrayTargets& targets, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::Click && event.button == TrayButton::Left &&
      event.state == TrayButtonState::Released) {
    show_main_window(targets.app.windows);
  }
}

velmoranth_core::util::Status build_tray(TrayPort& port, const TrayTargets& targets) {
  TrayHandlers handlers{.on_menu = [targets](std::string_view id) { on_tray_menu_event(targets, id); },
                        .on_icon = [targets](const TrayIconEvent& event) { on_tray_icon_event(targets, event); }};
  if (auto built = port.build(tray_definition(), std::move(handlers)); !built) return built;
  targets.shell.pause_item->with([&port](std::optional<PauseMenuItem>& slot) {
    slot = PauseMenuItem{[&port](bool checked) { port.set_checked(pause_id, checked); }};
  });
  return {};
}

}  // namespace velmoranth_desktop_lib
