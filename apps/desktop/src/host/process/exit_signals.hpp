#pragma once

#include <functional>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::host {

// From now on SIGTERM and SIGINT run `on_signal` on the main thread instead of killing the process, so that
// they end the application on the same path as the tray's quit. Needs the QApplication.
velmoranth_core::util::Status route_exit_signals(std::function<void()> on_signal);

}  // namespace velmoranth_desktop_lib::host
