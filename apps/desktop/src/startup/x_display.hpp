#pragma once

#include "util/result.hpp"

namespace velmoranth_desktop_lib::startup {

// Whether the X display of DISPLAY can be reached (the program needs X11: the global shortcut, the program
// in front and the paste keystroke). The error says what is missing.
velmoranth_core::util::Status check_x_display();

}  // namespace velmoranth_desktop_lib::startup
