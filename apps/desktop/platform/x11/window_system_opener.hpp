#pragma once

#include <memory>
#include <string>

#include "platform/x11/window_system_display.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// Opens the window system's connection on a thread of its own, so that a display that takes the connection
// but never answers holds up that thread alone: callers wait for it only until their deadline, and an attempt
// still running then is picked up by a later call. One attempt at a time. Used by one caller at a time.
class WindowDisplayOpener {
 public:
  explicit WindowDisplayOpener(std::string display) : display_(std::move(display)) {}
  ~WindowDisplayOpener();
  WindowDisplayOpener(const WindowDisplayOpener&) = delete;
  WindowDisplayOpener& operator=(const WindowDisplayOpener&) = delete;

  bool attempt_running() const { return attempt_ != nullptr; }
  // Starts an attempt; the error when no thread can be started.
  velmoranth_core::util::Status start();
  // The outcome of the running attempt once it ended, which also ends the attempt; nothing (no error) while
  // it goes on past `deadline`.
  velmoranth_core::util::Result<std::unique_ptr<WindowDisplay>> take(WindowClock::time_point deadline);

 private:
  struct Attempt;

  std::string display_;
  std::shared_ptr<Attempt> attempt_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
