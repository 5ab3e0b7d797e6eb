#include "app/window_ops.hpp"

namespace velmoranth_desktop_lib {

void show_main_window(WindowService& windows) {
  // Window request failures are dropped without a log line: the next snapshot carries the whole state.
  (void)windows.unminimize(main_window_label);
  (void)windows.show(main_window_label);
  (void)windows.set_focus(main_window_label);
}

void hide_main_window(WindowService& windows) { (void)windows.hide(main_window_label); }

bool on_close_requested(App& app, std::string_view label) {
  if (label == main_window_label) {
    hide_main_window(app.windows);
  } else if (label == quick_window_label && app.hide_quick_window) {
    app.hide_quick_window();
  } else {
    (void)app.windows.hide(label);
  }
  return true;
}

void on_second_instance(App& app, const std::vector<std::string>&, const std::filesystem::path&) {
  show_main_window(app.windows);
}

}  // namespace velmoranth_desktop_lib
