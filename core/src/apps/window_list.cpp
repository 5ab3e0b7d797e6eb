/*
 * Walks the top-level windows in order and collects the application behind each one that passes
 * the filter.
 */
#include "apps/window_list.hpp"

#include "apps/app_ref.hpp"

namespace velmoranth_core::apps {

bool list_windows_callback(WindowSystem& windows, const TopLevelWindow& window,
                           std::vector<store::AppRef>& list) {
  // Tested first, so no program lookup is spent on hidden or untitled windows.
  if (!window.visible || !window.titled) return true;
  std::optional<store::AppRef> app = window_exe_name(windows, window.window);
  // Ids are already in lower case, so "Explorer.EXE" is left out too.
  if (!app || app->id == own_program_id() || app->id == "explorer.exe") return true;
  list.push_back(std::move(*app));
  return true;
}

std::vector<store::AppRef> list_window_apps(WindowSystem& windows) {
  std::vector<store::AppRef> list;
  for (const TopLevelWindow& window : windows.top_level_windows())
    list_windows_callback(windows, window, list);
  return list;
}

}  // namespace velmoranth_core::apps
