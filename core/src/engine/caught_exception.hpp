#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace velmoranth_core::engine {

// Logs an exception that a background loop, or a call into the user interface, caught so that it can carry
// on: "{where}: {what}" at error level.
void log_caught_exception(std::string_view where, std::exception_ptr failure);

// Runs `call`; an exception escaping it is logged under `where` and goes no further.
template <typename Call>
void run_or_log(std::string_view where, Call&& call) {
  try {
    std::forward<Call>(call)();
  } catch (...) {
    log_caught_exception(where, std::current_exception());
  }
}

}  // namespace velmoranth_core::engine
