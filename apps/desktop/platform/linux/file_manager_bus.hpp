#pragma once

#include <chrono>
#include <string>

namespace velmoranth_desktop_lib::platform::linux_desktop {

// Asks the session bus's file manager (org.freedesktop.FileManager1) to show a file selected in its folder.
// Only when that name is owned or can be activated on the session bus; each check, and reaching the bus,
// takes at most `check_limit`. The request itself is not awaited. Tells whether it was sent; false sends
// the caller to its fallback. No session bus is started for this.
bool show_item_in_file_manager(const std::string& file_uri, std::chrono::milliseconds check_limit);

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
