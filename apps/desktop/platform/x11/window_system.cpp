/*
 * Answers window queries and activations by running each one, under a single mutex, against an X
 * connection that is replaced when it breaks or falls silent. A public call passes a lambda to
 * with_display, which gets a connection from display_for_call, runs the lambda and records in
 * unanswered_ whether a reply was missed. That flag makes the next call probe the server first.
 * Opening happens in opener_, so a call that finds no connection either gets a finished attempt or
 * returns its fallback value.
 */
#include "platform/x11/window_system.hpp"

#include <cstdint>
#include <limits>

#include "apps/linux/process_program.hpp"
#include "platform/log_target.hpp"
#include "platform/x11/window_system_queries.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace apps = velmoranth_core::apps;
namespace util = velmoranth_core::util;

namespace {

// Zero names no window, and a handle above 0xFFFFFFFF is refused because the cast would keep its
// low 32 bits and name a different window.
std::optional<xcb_window_t> as_x_window(apps::WindowHandle window) {
  if (window == 0 || window > std::numeric_limits<xcb_window_t>::max()) return std::nullopt;
  return static_cast<xcb_window_t>(window);
}

}  // namespace

util::Result<std::shared_ptr<X11WindowSystem>> X11WindowSystem::connect(const std::string& display,
                                                                        const WindowSystemLimits& limits) {
  auto system = std::make_shared<X11WindowSystem>(display, limits);
  VM_TRY_STATUS(system->opener_.start());
  // Counts as an attempt, so the reconnect interval already applies if this connection is lost
  // right away.
  system->last_attempt_ = WindowClock::now();
  auto opened = system->opener_.take(WindowClock::now() + limits.first_connect);
  if (!opened) return std::move(opened).error();
  if (!*opened) return util::Error::io(util::ErrorKind::TimedOut, "the display does not answer");
  system->display_ = std::move(*opened);
  return system;
}

WindowDisplay* X11WindowSystem::display_for_call() {
  if (display_) {
    display_->begin_call();
    // After a round went unanswered, requests go out only once the server is seen answering again.
    if (unanswered_ && !display_->failed()) {
      unanswered_ = false;
      const auto answer = display_->await<xcb_get_input_focus_reply_t>(xcb_get_input_focus(display_->get()),
                                                                       WindowClock::now() + limits_.reply);
      // A connection that broke during the probe is left to the check below, which logs it as
      // lost.
      if (!answer && !display_->failed()) {
        VM_LOG_WARN(log_target, "the X display stopped answering; its window connection is opened again");
        display_.reset();
      }
    }
    if (display_ && display_->failed()) {
      VM_LOG_WARN(log_target,
                  "the X display's window connection was lost; it is opened again on later calls");
      display_.reset();
    }
    if (display_) return display_.get();
  }
  const auto now = WindowClock::now();
  if (!opener_.attempt_running()) {
    // With reconnect at 1000 ms and the last attempt at 5000 ms, a call at 5400 ms gives up at
    // once and one at 6000 ms starts a new attempt. An attempt still running skips this check and
    // is waited for below.
    if (last_attempt_ && now - *last_attempt_ < limits_.reconnect) return nullptr;
    last_attempt_ = now;
    if (!opener_.start()) return nullptr;
  }
  auto opened = opener_.take(now + limits_.reply);
  // A failed attempt is over and the interval decides when the next one starts; one that is still
  // opening stays with opener_ for a later call.
  if (!opened || !*opened) return nullptr;
  display_ = std::move(*opened);
  display_->begin_call();
  return display_.get();
}

template <typename Query, typename Result>
Result X11WindowSystem::with_display(Query&& query, Result none) {
  std::lock_guard lock(mutex_);
  WindowDisplay* display = display_for_call();
  if (display == nullptr) return none;
  Result result = query(*display);
  // Read after the query, since begin_call clears it at the start of the next call.
  unanswered_ = display->missed();
  return result;
}

apps::WindowHandle X11WindowSystem::foreground() {
  return with_display(
      [&](WindowDisplay& display) { return apps::WindowHandle{foreground_window(display, limits_.reply)}; },
      apps::WindowHandle{0});
}

std::optional<std::string> X11WindowSystem::program_file_name(apps::WindowHandle window) {
  const std::optional<xcb_window_t> x_window = as_x_window(window);
  if (!x_window) return std::nullopt;
  const std::optional<pid_t> pid =
      with_display([&](WindowDisplay& display) { return window_pid(display, *x_window, limits_.reply); },
                   std::optional<pid_t>());
  if (!pid) return std::nullopt;
  // The process lookup runs after with_display has released the mutex, so it does not hold up
  // other callers.
  return apps::linux_process::program_file_name(*pid);
}

std::vector<apps::TopLevelWindow> X11WindowSystem::top_level_windows() {
  return with_display([&](WindowDisplay& display) { return x11::top_level_windows(display, limits_.reply); },
                      std::vector<apps::TopLevelWindow>());
}

bool X11WindowSystem::activate(apps::WindowHandle window, std::uint32_t timestamp) {
  const std::optional<xcb_window_t> x_window = as_x_window(window);
  if (!x_window) return false;
  return with_display(
      [&](WindowDisplay& display) { return activate_window(display, *x_window, timestamp, limits_.reply); },
      false);
}

}  // namespace velmoranth_desktop_lib::platform::x11
