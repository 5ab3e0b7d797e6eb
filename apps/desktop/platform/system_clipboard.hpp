#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clipboard/clipboard_backend.hpp"
#include "platform/x11/x11_limits.hpp"

namespace velmoranth_desktop_lib::platform {

struct SystemClipboardOptions {
  // The X display to use; nothing: the DISPLAY environment variable.
  std::optional<std::string> display;
  x11::X11Limits limits;
};

// The clipboard the program hands to the engine: the X11 clipboard of the display, or, when there is no
// display, it cannot be reached or it goes away later, an in-process clipboard with the same meaning, so that
// headless runs and the engine keep working. Each of these cases is logged once.
std::shared_ptr<velmoranth_core::clipboard::ClipboardBackend> make_system_clipboard(
    const SystemClipboardOptions& options = {});

}  // namespace velmoranth_desktop_lib::platform
