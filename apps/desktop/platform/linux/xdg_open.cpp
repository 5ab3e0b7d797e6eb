#include "platform/linux/xdg_open.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "util/utf8.hpp"

extern char** environ;

namespace velmoranth_desktop_lib::platform::linux_desktop {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

namespace {

// What a failing xdg-open says fits in one short line; more is not read.
constexpr std::size_t stderr_read_limit = 4096;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string errno_text(int errno_value) {
  return std::error_code(errno_value, std::generic_category()).message();
}

Error spawn_error(std::string_view step, int errno_value) {
  return Error::io(
      velmoranth_core::util::error_kind_from_code(std::error_code(errno_value, std::generic_category())),
      fmt::format("xdg-open could not be started ({}): {}", step, errno_text(errno_value)));
}

// The spawn settings, destroyed with the scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int failed = 0;

  SpawnSetup() {
    failed = posix_spawn_file_actions_init(&actions);
    if (failed == 0 && (failed = posix_spawnattr_init(&attributes)) != 0)
      posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (failed != 0) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Starts xdg-open with the pipe's write end as its stderr.
velmoranth_core::util::Result<pid_t> spawn(const std::filesystem::path& target, int stderr_fd) {
  SpawnSetup setup;
  if (setup.failed != 0) return spawn_error("setup", setup.failed);
  // Ignored signals and the blocked set survive exec; the desktop's programs must start with the defaults,
  // whatever this process does with SIGPIPE or its threads' masks.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  int failed = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  if (failed == 0) failed = posix_spawnattr_setsigmask(&setup.attributes, &unblocked);
  if (failed == 0) {
    failed = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (failed == 0)
    failed = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0)
    failed = posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&setup.actions, stderr_fd, STDERR_FILENO);
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (failed != 0) return spawn_error("setup", failed);

  std::string program = "xdg-open";
  std::string argument = target.native();
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  failed = posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed != 0) return spawn_error("exec", failed);
  return child;
}

// Whether the child ended within the limit; its wait status then.
std::optional<int> wait_for_exit(pid_t child, std::chrono::milliseconds limit) {
  // Debian 12's <sys/pidfd.h> lacks C linkage for C++, so the call is made directly.
  Descriptor handle(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (handle.get() >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{handle.get(), POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) >= 0 || errno != EINTR)
      break;
  }
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = waitpid(child, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == child) return status;
  return std::nullopt;
}

// The first line of what the child wrote to stderr, from what is already in the pipe.
std::string first_stderr_line(int read_fd) {
  fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);
  std::string written;
  std::array<char, 1024> buffer;
  while (written.size() < stderr_read_limit) {
    const ssize_t got = read(read_fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    written.append(buffer.data(), static_cast<std::size_t>(got));
    if (written.find('\n') != std::string::npos) break;
  }
  std::string line = written.substr(0, written.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // The line may quote the path, whose bytes need not be UTF-8; the text goes to the user and into JSON.
  return velmoranth_core::util::utf8_lossy(line);
}

// Reads the pipe to its end (every holder of the write end gone), then reaps the child unless it already was.
void drain_in_background(Descriptor read_end, std::optional<pid_t> unreaped_child) {
  // Without a thread (none can be made) the pipe closes here: a late writer sees EPIPE, nothing hangs.
  try {
    std::thread([read_end = std::move(read_end), unreaped_child]() mutable {
      fcntl(read_end.get(), F_SETFL, fcntl(read_end.get(), F_GETFL) & ~O_NONBLOCK);
      std::array<char, 4096> discarded;
      while (true) {
        const ssize_t got = read(read_end.get(), discarded.data(), discarded.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
      }
      if (!unreaped_child) return;
      int status = 0;
      while (waitpid(*unreaped_child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace

Status run_xdg_open(const std::filesystem::path& target, std::chrono::milliseconds exit_wait) {
  std::array<int, 2> pipe_ends{};
  if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return spawn_error("pipe", errno);
  Descriptor read_end(pipe_ends[0]);
  Descriptor write_end(pipe_ends[1]);

  auto child = spawn(target, write_end.get());
  if (!child) return std::move(child).error();
  write_end.reset();

  const auto status = wait_for_exit(*child, exit_wait);
  if (!status) {
    drain_in_background(std::move(read_end), *child);
    return {};
  }
  std::string line;
  const bool succeeded = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  if (!succeeded) line = first_stderr_line(read_end.get());
  // A program the handler started may hold the pipe still.
  drain_in_background(std::move(read_end), std::nullopt);
  if (succeeded) return {};
  if (!line.empty()) return Error(ErrorKind::Other, line);
  if (WIFSIGNALED(*status))
    return Error(ErrorKind::Other, fmt::format("xdg-open was ended by signal {}", WTERMSIG(*status)));
  return Error(ErrorKind::Other, fmt::format("xdg-open exited with status {}", WEXITSTATUS(*status)));
}

}  // namespace velmoranth_desktop_lib::platform::linux_desktop
