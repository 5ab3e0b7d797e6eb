#pragma once

// What the window system asks the X server, one function per question. Each round of requests is sent
// together and awaited under one deadline; what is not answered by then counts as absent.

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <vector>

#include "apps/window_system.hpp"
#include "platform/x11/window_system_display.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// At most this many windows are looked at in one listing.
inline constexpr std::size_t max_listed_windows = 1024;

// Whether a window manager following the extended window manager hints runs (its check window names
// itself); nothing when the server did not answer.
std::optional<bool> has_ewmh_manager(WindowDisplay& display, std::chrono::milliseconds reply_limit);

// The manager's active window; without such a manager the window with the input focus, taken up to the
// root's child that holds it. 0 when there is none or no answer.
xcb_window_t foreground_window(WindowDisplay& display, std::chrono::milliseconds reply_limit);

// The manager's client list, else the root's children; without desktop backgrounds and docks.
std::vector<velmoranth_core::apps::TopLevelWindow> top_level_windows(WindowDisplay& display,
                                                                     std::chrono::milliseconds reply_limit);

// The process behind `window`, as the server knows it, else as the window says on this machine.
std::optional<pid_t> window_pid(WindowDisplay& display, xcb_window_t window,
                                std::chrono::milliseconds reply_limit);

// Asks the manager to activate `window`, or without a manager raises and focuses it; `timestamp` 0 takes the
// server's time now. True once the server has handled the request without an error.
bool activate_window(WindowDisplay& display, xcb_window_t window, xcb_timestamp_t timestamp,
                     std::chrono::milliseconds reply_limit);

}  // namespace velmoranth_desktop_lib::platform::x11
