/*
 * Starts a detached thread that names itself before it runs the body; nothing can join it, so the
 * body must keep alive what it uses.
 */
#include "engine/named_thread.hpp"

#include <fmt/format.h>

#include <system_error>
#include <thread>
#include <utility>

namespace velmoranth_core::engine {

util::Status start_named_thread(std::string name, std::function<void()> body) {
  try {
    // The name is copied because the error text below still needs it.
    std::thread([name, body = std::move(body)] {
      name_current_thread(name);
      body();
    }).detach();
  } catch (const std::system_error& failure) {
    return util::Error::from_os(failure.code()).context(fmt::format("start thread {}", name));
  }
  return {};
}

}  // namespace velmoranth_core::engine
