#pragma once

// A private X display for one test or benchmark: an Xvfb on a free display number, xclip as the other
// program, and a small connection of our own that watches (and can take) CLIPBOARD. Nothing here sleeps:
// every wait is on a pipe or the X socket, with a generous limit that only guards against a hang.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/hang_limit.hpp"

extern char** environ;

namespace velmoranth_test {

using Bytes = std::vector<std::uint8_t>;
using TestClock = std::chrono::steady_clock;

inline int remaining_ms(TestClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TestClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One descriptor of a started program: `target` becomes a copy of `source`, or /dev/null when it is -1.
struct Redirect {
  int target;
  int source = -1;
};

// The file that runs for `program`: itself when it names a path, else the first executable of that name on
// PATH.
inline std::string program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return program;
}

// Starts argv[0] with exactly `environment` and the redirects (every other descriptor of the test is
// close-on-exec); the process id, or -1. The program is killed when the test process ends, however it
// ends, so that no display, window manager or program outlives a crashed test.
inline pid_t spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::vector<Redirect>& redirects) {
  // Everything the child needs is made before the fork: the child only makes system calls.
  const std::string file = program_file(argv[0]);
  std::vector<std::string> args = argv;
  std::vector<std::string> variables = environment;
  std::vector<char*> arg_pointers;
  for (auto& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  std::vector<char*> variable_pointers;
  for (auto& variable : variables) variable_pointers.push_back(variable.data());
  variable_pointers.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  const int null_fd = ::open("/dev/null", O_RDWR);
  for (const Redirect& redirect : redirects)
    ::dup2(redirect.source >= 0 ? redirect.source : null_fd, redirect.target);
  ::execve(file.c_str(), arg_pointers.data(), variable_pointers.data());
  ::_exit(127);
}

// A started program; it is ended and reaped when this goes away.
class Child {
 public:
  struct Pipes {
    int stdin_fd = -1;
    int stdout_fd = -1;
    int extra_fd = -1;  // handed to the child as fd 3
  };

  Child(const std::vector<std::string>& argv, const std::string& display, const Pipes& pipes) {
    std::vector<Redirect> redirects{{0, pipes.stdin_fd}, {1, pipes.stdout_fd}, {2, -1}};
    if (pipes.extra_fd >= 0) redirects.push_back({3, pipes.extra_fd});

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::strncmp(*variable, "DISPLAY=", 8) != 0) environment.emplace_back(*variable);
    }
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    pid_ = spawn_program(argv, environment, redirects);
    if (pid_ < 0) throw std::runtime_error("cannot start " + argv[0]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // A stopped child would hold the termination until it goes on.
    ::kill(pid_, SIGCONT);
    wait();
  }

  // The exit status, once the child has ended.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill() { signal(SIGKILL); }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// Reads until end of file; nothing when the limit passes first.
inline std::optional<Bytes> read_all(int fd, TestClock::time_point deadline) {
  Bytes data;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return data;
    data.insert(data.end(), buffer, buffer + got);
  }
}

inline void write_all(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("write to child");
    done += static_cast<std::size_t>(put);
  }
}

// Xvfb on the first free display number, which it reports through a pipe once it accepts clients.
class Xvfb {
 public:
  // `screen` is WIDTHxHEIGHTxDEPTH; `arguments` go to Xvfb after ours (an extension to leave out, say).
  explicit Xvfb(const std::string& screen = "64x64x24", const std::vector<std::string>& arguments = {}) {
    Pipe number;
    std::vector<std::string> argv{"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                  "-noreset", "-screen",    "0", screen};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    server_ = std::make_unique<Child>(argv, "", Child::Pipes{-1, -1, number.write_end});
    number.close_write();
    const std::optional<Bytes> reported = read_all(number.read_end, TestClock::now() + hang_limit);
    std::string text(reported ? reported->begin() : Bytes::const_iterator(),
                     reported ? reported->end() : Bytes::const_iterator());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + text;
  }

  const std::string& display() const { return display_; }

  // The server stops answering, as a hung one does, and then goes on again.
  void pause() { server_->signal(SIGSTOP); }
  void resume() { server_->signal(SIGCONT); }

  // The display goes away.
  void stop() {
    if (!server_) return;
    server_->kill();
    server_->wait();
    server_.reset();
  }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

// A connection of the test's own. It watches CLIPBOARD ownership through XFixes and can take CLIPBOARD
// itself without ever answering a request, like a program that hangs.
class ClipboardWatch {
 public:
  explicit ClipboardWatch(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard_ = intern("CLIPBOARD");
    free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
    xcb_xfixes_select_selection_input(connection_, window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(connection_);
  }
  ClipboardWatch(const ClipboardWatch&) = delete;
  ClipboardWatch& operator=(const ClipboardWatch&) = delete;
  ~ClipboardWatch() { xcb_disconnect(connection_); }

  xcb_atom_t intern(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
  }

  xcb_window_t owner() {
    auto* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
    free(reply);
    return owner;
  }

  // Waits until CLIPBOARD has an owner other than `before`. Requests that reach our own window meanwhile
  // are dropped unanswered.
  bool wait_for_owner_other_than(xcb_window_t before) {
    const auto deadline = TestClock::now() + hang_limit;
    for (;;) {
      const xcb_window_t now = owner();
      if (now != XCB_WINDOW_NONE && now != before) return true;
      if (!wait_for_event(deadline)) return false;
    }
  }

  void take_clipboard_and_never_answer() {
    xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
    if (owner() != window_) throw std::runtime_error("cannot take the clipboard");
  }

  // One event, or nothing when the limit passes or the connection breaks. The caller frees it.
  xcb_generic_event_t* next_event(TestClock::time_point deadline) {
    for (;;) {
      if (auto* event = xcb_poll_for_event(connection_)) return event;
      if (xcb_connection_has_error(connection_) != 0) return nullptr;
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      if (::poll(&readable, 1, remaining_ms(deadline)) <= 0) return nullptr;
    }
  }

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t window() const { return window_; }
  xcb_atom_t clipboard() const { return clipboard_; }

 private:
  bool wait_for_event(TestClock::time_point deadline) {
    xcb_generic_event_t* event = next_event(deadline);
    free(event);
    return event != nullptr;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t clipboard_ = XCB_ATOM_NONE;
};

// An Xvfb with xclip as the other program on it.
class XSession {
 public:
  // `screen` and `arguments` as for Xvfb.
  explicit XSession(const std::string& screen = "64x64x24", const std::vector<std::string>& arguments = {})
      : xvfb_(screen, arguments), watch_(std::make_unique<ClipboardWatch>(xvfb_.display())) {}

  const std::string& display() const { return xvfb_.display(); }
  Xvfb& server() { return xvfb_; }
  ClipboardWatch& watch() { return *watch_; }

  // xclip takes CLIPBOARD and offers `bytes` as `target` (and TARGETS); this returns once it is the owner.
  // It serves until another program takes CLIPBOARD.
  void copy_with_xclip(const std::string& target, const Bytes& bytes) {
    const xcb_window_t before = watch_->owner();
    Pipe input;
    owners_.push_back(std::make_unique<Child>(
        std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-i", "-t", target}, display(),
        Child::Pipes{input.read_end, -1, -1}));
    input.close_read();
    write_all(input.write_end, bytes);
    input.close_write();
    if (!watch_->wait_for_owner_other_than(before))
      throw std::runtime_error("xclip did not take the clipboard");
  }

  // What `xclip -o -t target` prints, or nothing when it fails (the target refused).
  std::optional<Bytes> paste_with_xclip(const std::string& target) {
    Pipe output;
    Child xclip({"xclip", "-selection", "clipboard", "-o", "-t", target}, display(),
                Child::Pipes{-1, output.write_end, -1});
    output.close_write();
    std::optional<Bytes> printed = read_all(output.read_end, TestClock::now() + hang_limit);
    if (!printed) {
      xclip.kill();
      xclip.wait();
      throw std::runtime_error("xclip -o hangs");
    }
    if (xclip.wait() != 0) return std::nullopt;
    return printed;
  }

  // The display goes away; xclip processes end with it.
  void stop_display() {
    watch_.reset();
    xvfb_.stop();
    owners_.clear();
  }

 private:
  Xvfb xvfb_;
  std::unique_ptr<ClipboardWatch> watch_;
  std::vector<std::unique_ptr<Child>> owners_;
};

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace velmoranth_test
