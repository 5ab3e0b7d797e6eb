/*
 * Chooses the main window's first visibility: an argument exactly equal to "--hidden" hides it,
 * otherwise it is shown, and setup returns success either way.
 */
#include "setup.hpp"

#include <algorithm>

#include "window_ops.hpp"

namespace velmoranth_desktop_lib {

bool launched_hidden(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), "--hidden") != arguments.end();
}

velmoranth_core::util::Status setup_app(App& app) {
  if (launched_hidden(app.arguments)) {
    hide_main_window(app.windows);
  } else {
    show_main_window(app.windows);
  }
  return {};
}

}  // namespace velmoranth_desktop_lib
