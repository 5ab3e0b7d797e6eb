#pragma once

#include <string>
#include <vector>

#include "app.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib {

// Whether the process was launched to stay in the background: some argument, the program path included,
// is exactly "--hidden".
bool launched_hidden(const std::vector<std::string>& arguments);

// The setup hook: runs once on the main thread after both windows exist (hidden) and before the event loop
// handles any event. Leaves the main window hidden for a hidden launch and shows it otherwise. A failure
// ends the start-up.
velmoranth_core::util::Status setup_app(App& app);

}  // namespace velmoranth_desktop_lib
