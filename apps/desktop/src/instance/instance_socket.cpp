/*
 * Both ends of the Unix socket between launches: `listen_instance_socket` makes the listening
 * side, and `hand_over` connects, sends one framed record and waits for the one-byte answer. The
 * sockets are non-blocking, so a call that cannot go on returns at once and `wait_ready` does the
 * waiting. One absolute deadline is shared by all the waits of a hand-over, so a slow step leaves
 * less time for the next.
 */
#include "instance/instance_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmoranth_desktop_lib::instance {

using velmoranth_core::platform::posix::FileDescriptor;
using velmoranth_core::platform::posix::os_error;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;

namespace {

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // `sun_path` must also hold the terminating null, so a text of exactly its size is already too
  // long. On Linux that is 108 bytes, which leaves 107 for the path.
  if (text.size() >= sizeof address.sun_path) {
    return Error(ErrorKind::InvalidInput, "the instance socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<FileDescriptor> new_socket(const std::filesystem::path& path) {
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return os_error(errno, "cannot make a socket for", path);
  return fd;
}

// Never negative, because poll would take that as waiting without limit. Part milliseconds are
// dropped: 0.7 ms left gives 0, with which poll only looks and returns.
int remaining_ms(SteadyTime deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket is ready for `events`; a time-out error when the deadline passes first.
Status wait_ready(int fd, short events, SteadyTime deadline, const std::filesystem::path& path) {
  for (;;) {
    // The time left is worked out anew in each round, so signals that interrupt poll cannot
    // stretch the deadline.
    pollfd ready{fd, events, 0};
    const int result = ::poll(&ready, 1, remaining_ms(deadline));
    // Also reached on an error or a hang-up, which poll reports unasked; the caller's next call on
    // the socket then shows the cause.
    if (result > 0) return {};
    if (result == 0)
      return Error::io(ErrorKind::TimedOut, "no answer from the running instance at " + path.string());
    if (errno != EINTR) return os_error(errno, "cannot wait for", path);
  }
}

}  // namespace

Result<FileDescriptor> listen_instance_socket(const std::filesystem::path& path) {
  // Checked before the unlink below, so a path that is too long fails without removing anything.
  VM_TRY(const sockaddr_un address, socket_address(path));
  VM_TRY(FileDescriptor fd, new_socket(path));
  // Only the holder of the instance lock gets here, so a socket file at the path is a dead instance's.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_error(errno, "cannot remove", path);
  // bind makes the socket file itself and fails when the name exists, hence the unlink first.
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return os_error(errno, "cannot bind", path);
  }
  if (::listen(fd.get(), 16) != 0) return os_error(errno, "cannot listen on", path);
  return fd;
}

Status hand_over(const std::filesystem::path& path, const Handover& handover, SteadyTime deadline) {
  VM_TRY(const sockaddr_un address, socket_address(path));
  VM_TRY(FileDescriptor fd, new_socket(path));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A full backlog answers EAGAIN for Unix sockets: the instance is there but busy.
    if (errno != EINPROGRESS && errno != EAGAIN) return os_error(errno, "cannot connect to", path);
    VM_TRY_STATUS(wait_ready(fd.get(), POLLOUT, deadline, path));
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) return os_error(error, "cannot connect to", path);
  }

  const std::string record = encode_handover(handover);
  std::size_t sent = 0;
  while (sent < record.size()) {
    // A stream socket may take only part of the record, so `sent` marks where to go on.
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which would by
    // default end this process.
    const ssize_t put = ::send(fd.get(), record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
    if (put > 0) {
      sent += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      VM_TRY_STATUS(wait_ready(fd.get(), POLLOUT, deadline, path));
      continue;
    }
    return os_error(errno, "cannot write to", path);
  }

  for (;;) {
    VM_TRY_STATUS(wait_ready(fd.get(), POLLIN, deadline, path));
    std::uint8_t answer = 0;
    const ssize_t got = ::recv(fd.get(), &answer, 1, 0);
    if (got == 1 && answer == handover_ack) return {};
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return os_error(errno, "cannot read from", path);
    // Either the connection was closed without an answer, which is how the listener turns a record
    // down, or the byte was not the acknowledgement.
    return Error::io(ErrorKind::InvalidData,
                     "the running instance at " + path.string() + " refused the hand-over");
  }
}

}  // namespace velmoranth_desktop_lib::instance
