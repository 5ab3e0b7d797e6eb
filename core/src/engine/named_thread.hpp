#pragma once

#include <functional>
#include <string>

#include "util/result.hpp"

namespace velmoranth_core::engine {

// Starts a detached thread that carries `name` (at most 15 characters, which is all Linux keeps) for
// debuggers and system tools, and runs `body` on it. Fails when the system refuses a new thread.
util::Status start_named_thread(std::string name, std::function<void()> body);

// Names the calling thread; a refusal by the system is ignored, the name being only a help.
void name_current_thread(const std::string& name);

}  // namespace velmoranth_core::engine
