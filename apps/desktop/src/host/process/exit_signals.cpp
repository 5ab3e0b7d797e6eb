/*
 * Turns SIGTERM and SIGINT into a callback on the main thread: the handler writes a byte to a
 * pipe, and a socket notifier in the event loop drains it and runs the callback.
 */
#include "host/process/exit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace velmoranth_desktop_lib::host {

using velmoranth_core::util::Error;

namespace {

int signal_pipe_write_end = -1;

void on_exit_signal(int) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const char byte = 1;
  (void)::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

}  // namespace

velmoranth_core::util::Status route_exit_signals(std::function<void()> on_signal) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Error::from_errno(errno).context("cannot route the exit signals");
  }
  // Set before the handlers are installed, so they never see -1.
  signal_pipe_write_end = ends[1];
  auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [read_end = ends[0], on_signal] {
    char drained[64];
    // Ends once the non-blocking pipe is empty; signals that piled up give one callback.
    while (::read(read_end, drained, sizeof drained) > 0) {
    }
    on_signal();
  });

  struct sigaction action {};
  action.sa_handler = on_exit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
    return Error::from_errno(errno).context("cannot route the exit signals");
  }
  return {};
}

}  // namespace velmoranth_desktop_lib::host
