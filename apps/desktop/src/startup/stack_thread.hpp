#pragma once

#include <cstddef>
#include <functional>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::startup {

// The stack of the thread that builds the application configuration.
inline constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it to end. Errors: "unable to
// create thread with 8MiB stack" (with the size in MiB) when the thread cannot be made, or the text of an
// exception that escaped `body`.
velmoranth_core::util::Status run_on_stack_thread(std::size_t stack_bytes, const std::function<void()>& body);

}  // namespace velmoranth_desktop_lib::startup
