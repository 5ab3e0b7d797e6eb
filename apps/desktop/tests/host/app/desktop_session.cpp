#include "host/app/desktop_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/x_properties.hpp"

extern char** environ;

namespace velmoranth_test {

namespace fs = std::filesystem;

namespace {

std::string tag() {
  static std::atomic<int> made{0};
  return std::to_string(::getpid()) + "-" + std::to_string(made++);
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

int remaining(Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The test process whose name `name` ("<prefix><pid>-<n>") carries is gone.
bool owner_gone(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string owner = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
  if (owner.empty() || owner.find_first_not_of("0123456789") != std::string::npos) return false;
  return !fs::exists("/proc/" + owner);
}

// What a test process that was killed (a sanitizer's abort) could not remove: its namespaces and homes.
void remove_leftovers_of_ended_tests() {
  static bool done = false;
  if (done) return;
  done = true;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/var/run/netns", ignored)) {
    const std::string name = entry.path().filename().string();
    if (owner_gone(name, "vmhost-")) run("ip netns del " + name + " 2>/dev/null");
  }
  for (const auto& entry : fs::directory_iterator("/tmp", ignored)) {
    if (owner_gone(entry.path().filename().string(), "vmh-")) fs::remove_all(entry.path(), ignored);
  }
}

// Xvfb takes the first display number whose abstract socket it can bind, and abstract sockets belong to a
// network namespace: the number is free only among the servers of the test's own namespace. The socket file
// /tmp/.X11-unix/X<n> that it binds as well is shared by every namespace, and a server started with the same
// number in another one (another test's, say) replaces it. A launch, in a namespace where no abstract socket
// of the session's server exists, connects through that file: to the other server, or to none once that one
// ends. A hard link to the file keeps reaching the server that bound it, whoever replaces the name.
const fs::path shared_socket_folder = "/tmp/.X11-unix";

// Whether the socket file `socket` leads to the server of `display`, which the test's namespace reaches by
// its abstract socket: a name made there must be known through the file.
bool leads_to(const fs::path& socket, const std::string& display) {
  const std::string mark = "VELMORANTH_TEST_SERVER_" + tag();
  xcb_connection_t* own = xcb_connect(display.c_str(), nullptr);
  const bool marked = xcb_connection_has_error(own) == 0 && intern_atom(own, mark) != XCB_ATOM_NONE;
  xcb_disconnect(own);
  if (!marked) return false;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket.c_str(), socket.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  // The connection owns the descriptor from here on, also when it fails.
  xcb_connection_t* through_file = xcb_connect_to_fd(fd, nullptr);
  const bool same =
      xcb_connection_has_error(through_file) == 0 && intern_atom(through_file, mark, true) != XCB_ATOM_NONE;
  xcb_disconnect(through_file);
  return same;
}

// An Xvfb with a link in `folder` to the socket file it made. Another server replaces the file only in the
// moments between its start and the link; a server then started again binds the file anew.
std::unique_ptr<Xvfb> start_server_keeping_its_socket(const std::string& screen, const fs::path& folder) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto server = std::make_unique<Xvfb>(screen);
    const std::string file = "X" + server->display().substr(1);
    const fs::path kept = folder / file;
    std::error_code ignored;
    fs::remove(kept, ignored);
    if (::link((shared_socket_folder / file).c_str(), kept.c_str()) == 0 && leads_to(kept, server->display()))
      return server;
  }
  throw std::runtime_error("another X server took the display's socket file at every start");
}

bool inherited(const char* variable) {
  for (const char* dropped : {"DISPLAY=", "WAYLAND_DISPLAY=", "HOME=", "XDG_",
                              "DBUS_SESSION_BUS_ADDRESS=", "QT_", "QTWEBENGINE_", "VELMORANTH_"}) {
    if (std::strncmp(variable, dropped, std::strlen(dropped)) == 0) return false;
  }
  return true;
}

}  // namespace

LoopbackNamespace::LoopbackNamespace() : name_("vmhost-" + tag()) {
  remove_leftovers_of_ended_tests();
  ok_ = ::geteuid() == 0 && run("ip netns add " + name_) && run("ip -n " + name_ + " link set lo up");
}

LoopbackNamespace::~LoopbackNamespace() { run("ip netns del " + name_ + " 2>/dev/null"); }

Launch::Launch(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  int error_pipe[2];
  int report_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0 || ::pipe2(report_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = spawn_program(argv, environment, {{0, -1}, {1, -1}, {2, error_pipe[1]}, {3, report_pipe[1]}});
  ::close(error_pipe[1]);
  ::close(report_pipe[1]);
  stderr_ = error_pipe[0];
  report_ = report_pipe[0];
  if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open");
}

Launch::~Launch() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    (void)wait_exit(std::chrono::steady_clock::now() + app_limit);
  }
  for (const int fd : {pidfd_, stderr_, report_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<int> Launch::wait_exit(Deadline deadline) {
  if (status_) return status_;
  pollfd ended{pidfd_, POLLIN, 0};
  while (::poll(&ended, 1, remaining(deadline)) < 0 && errno == EINTR) {
  }
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

bool Launch::running() { return !wait_exit(std::chrono::steady_clock::now()).has_value(); }

void Launch::signal(int number) {
  if (!status_) ::kill(pid_, number);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Launch::error_output() {
  const auto bytes = read_all(stderr_, std::chrono::steady_clock::now() + app_limit);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::optional<std::string> Launch::report_line(Deadline deadline) {
  for (;;) {
    if (const auto end = report_buffer_.find('\n'); end != std::string::npos) {
      std::string line = report_buffer_.substr(0, end);
      report_buffer_.erase(0, end + 1);
      return line;
    }
    pollfd readable{report_, POLLIN, 0};
    if (::poll(&readable, 1, remaining(deadline)) <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(report_, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    report_buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

DesktopSession::DesktopSession(WindowManager window_manager, const ScreenLayout& layout)
    // Short: the instance socket's path must fit a socket address.
    : home_(fs::path("/tmp") / ("vmh-" + tag())) {
  fs::remove_all(home_);
  for (const char* folder : {"home", "data", "config", "cache", "runtime", "x11"})
    fs::create_directories(home_ / folder);
  ::chmod((home_ / "runtime").c_str(), 0700);
  xvfb_ = start_server_keeping_its_socket(layout.screen, home_ / "x11");
  for (const std::vector<std::string>& monitor : layout.monitors) {
    std::vector<std::string> argv{"xrandr", "--setmonitor"};
    argv.insert(argv.end(), monitor.begin(), monitor.end());
    if (Child(argv, display(), Child::Pipes{}).wait() != 0)
      throw std::runtime_error("xrandr refused a monitor");
  }

  probe_ = std::make_unique<XProbe>(display());
  if (window_manager == WindowManager::Probe) {
    probe_->take_redirect();
    return;
  }
  window_manager_ =
      std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, display(), Child::Pipes{});
  if (!probe_->wait_until([&] { return probe_->window_manager_running(); }, app_deadline())) {
    throw std::runtime_error("openbox did not start");
  }
}

DesktopSession::~DesktopSession() {
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::vector<std::string> DesktopSession::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (inherited(*variable)) variables.emplace_back(*variable);
  }
  for (const std::string& variable :
       {"DISPLAY=" + display(), "HOME=" + (home_ / "home").string(),
        "XDG_DATA_HOME=" + (home_ / "data").string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(), "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
        std::string("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")}) {
    variables.push_back(variable);
  }
  for (const std::string& variable : extra) {
    const std::size_t equals = variable.find('=');
    const std::string name = (equals == std::string::npos ? variable : variable.substr(0, equals)) + "=";
    std::erase_if(variables, [&](const std::string& held) { return held.starts_with(name); });
    if (equals != std::string::npos) variables.push_back(variable);
  }
  return variables;
}

std::unique_ptr<Launch> DesktopSession::launch(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& extra_environment) {
  // `ip netns exec` gives the launch a mount namespace of its own, where the session's socket folder takes
  // the shared one's place; the shell then becomes the program, in the home folder, where a desktop's
  // launcher starts programs.
  const std::string with_own_socket =
      "mount --bind \"$0\" " + shared_socket_folder.string() + " && cd \"$HOME\" && exec \"$@\"";
  std::vector<std::string> argv{"ip",   "netns", "exec",          namespace_.name(),
                                "sh",   "-c",    with_own_socket, (home_ / "x11").string(),
                                program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Launch>(argv, environment(extra_environment));
}

}  // namespace velmoranth_test
