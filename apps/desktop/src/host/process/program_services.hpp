#pragma once

#include "app/app.hpp"
#include "autostart/autostart.hpp"
#include "host/windows/qt_windows.hpp"
#include "runtime/runtime.hpp"
#include "shell/setup.hpp"
#include "shell/tray.hpp"

namespace velmoranth_desktop_lib::host {

// The services of the real program for setup: the system clipboard, credential store and clock, the TCP
// peer network, discovery, the polling clipboard watcher over the window system, the desktop's opener, start
// at login through `login_start` (or its error), the quick window's hot keys, hide and paste keystroke over
// the display (`windows` gives its native handles), and the production engine values.
SetupServices program_services(App& app, QtWindowService& windows, velmoranth_core::runtime::Runtime& runtime,
                               TrayPort& tray,
                               const velmoranth_core::util::Result<autostart::AutostartManager>& login_start);

}  // namespace velmoranth_desktop_lib::host
