#pragma once

// A desktop for the real program: Xvfb with openbox as the window manager, a scratch home with its own XDG
// folders, and a network namespace of its own with only loopback up, in which every launch runs (the
// program listens on all interfaces and multicasts). Everything is removed when the session ends, also
// after a failure.
// Each launch reaches the session's own server, also once a server of another namespace has taken over the
// display's socket file.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/x_probe.hpp"
#include "support/x_session.hpp"

namespace velmoranth_test {

// Generous for the web engine on a loaded machine; reaching it means something hangs.
inline constexpr std::chrono::seconds app_limit{90};

inline Deadline app_deadline() { return std::chrono::steady_clock::now() + app_limit; }

// The program under test and the titles of its two windows.
inline const std::string program = VELMORANTH_PROGRAM;
inline const std::string main_title = "Velmoranth";
inline const std::string quick_title = "Velmoranth 빠른 붙여넣기";

// The test pages report their results in the path of a request, percent-encoded.
std::string percent_decode(std::string_view text);

// A network namespace with only loopback up, named after this process.
class LoopbackNamespace {
 public:
  LoopbackNamespace();
  LoopbackNamespace(const LoopbackNamespace&) = delete;
  LoopbackNamespace& operator=(const LoopbackNamespace&) = delete;
  ~LoopbackNamespace();

  const std::string& name() const { return name_; }
  bool ok() const { return ok_; }

 private:
  std::string name_;
  bool ok_ = false;
};

// One launch of a program. It is killed and reaped when this goes away, unless it has ended.
class Launch {
 public:
  Launch(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  ~Launch();

  pid_t pid() const { return pid_; }
  // The exit code once the program has ended (128 + the signal for a kill); nothing at the deadline.
  std::optional<int> wait_exit(Deadline deadline);
  bool running();
  void signal(int number);
  // What it wrote to standard error, once it has ended.
  std::string error_output();
  // The next line written to its descriptor 3; nothing at the deadline or once it is closed.
  std::optional<std::string> report_line(Deadline deadline);

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int stderr_ = -1;
  int report_ = -1;
  std::optional<int> status_;
  std::string report_buffer_;
};

// The screen of the session's Xvfb, and the RandR monitors laid out on it before the window manager starts
// (each an `xrandr --setmonitor` argument list); none leaves the screen's one monitor.
struct ScreenLayout {
  std::string screen = "1280x800x24";
  std::vector<std::vector<std::string>> monitors;
};

class DesktopSession {
 public:
  // Openbox, or the test's probe in its place, which sees every map request and maps nothing.
  enum class WindowManager { Openbox, Probe };

  explicit DesktopSession(WindowManager window_manager = WindowManager::Openbox,
                          const ScreenLayout& layout = {});
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  ~DesktopSession();

  // Launches `program` with `arguments` in the session: its display, home, XDG folders and namespace.
  std::unique_ptr<Launch> launch(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extra_environment = {});

  XProbe& x() { return *probe_; }
  const std::string& display() const { return xvfb_->display(); }
  const std::filesystem::path& home() const { return home_; }
  // The application data folder the program uses here.
  std::filesystem::path data_folder() const { return home_ / "data" / "dev.velmoranth.desktop"; }
  std::filesystem::path config_home() const { return home_ / "config"; }
  bool ok() const { return namespace_.ok(); }

  // The session's environment for a launch with `extra` applied: NAME=value replaces or adds, a bare NAME
  // removes.
  std::vector<std::string> environment(const std::vector<std::string>& extra) const;

 private:
  LoopbackNamespace namespace_;
  std::filesystem::path home_;
  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<Child> window_manager_;
  std::unique_ptr<XProbe> probe_;
};

}  // namespace velmoranth_test
