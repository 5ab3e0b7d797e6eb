#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "apps/window_system.hpp"
#include "platform/x11/window_system_display.hpp"
#include "platform/x11/window_system_opener.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

struct WindowSystemLimits {
  // Each round of requests is answered within this or counts as unanswered.
  std::chrono::milliseconds reply{200};
  // After the connection was lost, a new one is tried at most this often.
  std::chrono::milliseconds reconnect{1000};
  // How long connecting waits for the display's first answer.
  std::chrono::milliseconds first_connect{2000};
};

// The X11 window system over a connection of its own. Calls take turns on the connection (each reads its own
// replies), so any thread may call; none waits for the server past its limits. After a round goes
// unanswered the next call first checks that the server answers at all and gives the connection up when it
// does not, so requests never pile up at a server that stopped reading; a lost connection is opened again on
// a later call.
class X11WindowSystem final : public velmoranth_core::apps::WindowSystem {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable); fails when it does not answer in time.
  static velmoranth_core::util::Result<std::shared_ptr<X11WindowSystem>> connect(
      const std::string& display, const WindowSystemLimits& limits = {});

  velmoranth_core::apps::WindowHandle foreground() override;
  std::optional<std::string> program_file_name(velmoranth_core::apps::WindowHandle window) override;
  std::vector<velmoranth_core::apps::TopLevelWindow> top_level_windows() override;
  bool activate(velmoranth_core::apps::WindowHandle window, std::uint32_t timestamp) override;

  X11WindowSystem(const std::string& display, const WindowSystemLimits& limits)
      : limits_(limits), opener_(display) {}

 private:
  // Runs `query` on the connection, or gives `none` when there is no connection that answers.
  template <typename Query, typename Result>
  Result with_display(Query&& query, Result none);
  // The connection for the call about to start; null when there is none. Called with mutex_ held.
  WindowDisplay* display_for_call();

  WindowSystemLimits limits_;
  std::mutex mutex_;
  WindowDisplayOpener opener_;
  std::unique_ptr<WindowDisplay> display_;
  std::optional<WindowClock::time_point> last_attempt_;
  // The last call missed a reply.
  bool unanswered_ = false;
};

}  // namespace velmoranth_desktop_lib::platform::x11
