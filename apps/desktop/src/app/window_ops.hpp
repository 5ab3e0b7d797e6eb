#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/window_service.hpp"

namespace velmoranth_desktop_lib {

// Brings the main window up: unminimize, show and focus, each request sent even when an earlier one failed.
// Failures are dropped; a missing window does nothing.
void show_main_window(WindowService& windows);

// Hides the main window; a failure is dropped.
void hide_main_window(WindowService& windows);

// The close request of a window: the close is always prevented (the window is never destroyed while the
// process runs) and the window is hidden instead; hiding the quick window also gives the foreground back.
// Returns whether the close is prevented, always true.
bool on_close_requested(App& app, std::string_view label);

// A later launch of the program handed its arguments and working folder over: both are ignored ("--hidden"
// among them too) and the main window comes up.
void on_second_instance(App& app, const std::vector<std::string>& arguments,
                        const std::filesystem::path& working_folder);

}  // namespace velmoranth_desktop_lib
