/*
 * Turns a program's file name into an application reference, and does the same for a window by
 * first asking the window system for its program. An empty result at either step ends the lookup.
 */
#include "apps/app_ref.hpp"

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace velmoranth_core::apps {

std::optional<store::AppRef> app_ref_of_file_name(std::string_view file_name) {
  if (file_name.empty()) return std::nullopt;
  std::string name = util::utf8_lossy(file_name);
  store::AppRef app;
  app.id = util::to_lower(name);
  // The id was taken before this cut, so "Code.EXE" gives id "code.exe" and name "Code", while
  // "Code.Exe" keeps its ending in both.
  if (name.ends_with(".exe") || name.ends_with(".EXE")) name.resize(name.size() - 4);
  app.name = std::move(name);
  return app;
}

std::optional<store::AppRef> window_exe_name(WindowSystem& windows, WindowHandle window) {
  if (window == 0) return std::nullopt;
  const std::optional<std::string> file_name = windows.program_file_name(window);
  if (!file_name) return std::nullopt;
  return app_ref_of_file_name(*file_name);
}

}  // namespace velmoranth_core::apps
