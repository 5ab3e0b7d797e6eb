/*
 * Runs the blocking WindowDisplay::open on a detached thread and hands its outcome over through a
 * shared Attempt. start launches the thread, and take waits on the condition variable, moves out
 * the connection or the failure text and clears attempt_, which allows the next start.
 */
#include "platform/x11/window_system_opener.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

// Shared with the opening thread, which may outlive the opener.
struct WindowDisplayOpener::Attempt {
  // Guards the fields below, which the opening thread writes and take reads.
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::unique_ptr<WindowDisplay> display;
  // Why opening failed; empty when it worked.
  std::string failure;
};

WindowDisplayOpener::~WindowDisplayOpener() = default;

util::Status WindowDisplayOpener::start() {
  auto attempt = std::make_shared<Attempt>();
  try {
    // Captures copies only, so the thread never touches the opener. If the opener is gone by then,
    // the last reference to the attempt closes the connection.
    std::thread([attempt, display = display_] {
      auto opened = WindowDisplay::open(display);
      {
        std::lock_guard lock(attempt->mutex);
        attempt->ended = true;
        if (opened) {
          attempt->display = std::move(opened).value();
        } else {
          attempt->failure = opened.error().full();
        }
      }
      attempt->ended_signal.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return util::Error::from_os(error.code()).context("cannot start the display connection's thread");
  }
  // Set only once the thread runs, so a failed start leaves no attempt that could never end.
  attempt_ = std::move(attempt);
  return {};
}

util::Result<std::unique_ptr<WindowDisplay>> WindowDisplayOpener::take(WindowClock::time_point deadline) {
  if (!attempt_) return std::unique_ptr<WindowDisplay>();
  std::unique_lock lock(attempt_->mutex);
  if (!attempt_->ended_signal.wait_until(lock, deadline, [&] { return attempt_->ended; })) {
    return std::unique_ptr<WindowDisplay>();
  }
  std::unique_ptr<WindowDisplay> display = std::move(attempt_->display);
  const std::string failure = std::move(attempt_->failure);
  // Unlocked before the reset, which may destroy the attempt and the mutex inside it.
  lock.unlock();
  attempt_.reset();
  if (!failure.empty()) return util::Error::io(util::ErrorKind::Other, failure);
  return display;
}

}  // namespace velmoranth_desktop_lib::platform::x11
