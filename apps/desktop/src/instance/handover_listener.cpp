/*
 * One thread watches a wake-up eventfd, the listening socket and the accepted connections with a
 * single poll loop. `start` makes the eventfd, the object and then the thread; the destructor
 * writes to the eventfd and joins, so `serve` never outlives the members it uses. Each connection
 * has its own reader and a deadline fixed when it is accepted: `read_from` feeds the reader, and a
 * complete record is acknowledged and then passed on by `deliver`. The list of connections is
 * local to `serve`, so it needs no lock.
 */
#include "instance/handover_listener.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <vector>

#include "engine/named_thread.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::instance {

using velmoranth_core::platform::posix::FileDescriptor;
using velmoranth_core::util::Error;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* log_target = "velmoranth_desktop_lib::instance";

struct Client {
  FileDescriptor fd;
  HandoverReader reader;
  Clock::time_point deadline;
};

// The kernel records these credentials at connect, so the client cannot choose them. When they
// cannot be read, the peer counts as another user.
bool from_this_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Reads what the client has sent so far; false once the connection is done with, for good or bad.
bool read_from(Client& client) {
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = ::recv(client.fd.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    // Zero is the end of the stream: the client closed before its record was whole.
    if (got <= 0) return false;
    // Complete and Invalid both end the reading; the caller tells them apart by the reader's
    // state.
    if (client.reader.feed(std::string_view(chunk, static_cast<std::size_t>(got))) !=
        HandoverReader::State::NeedMore) {
      return false;
    }
  }
}

}  // namespace

velmoranth_core::util::Result<std::unique_ptr<HandoverListener>> HandoverListener::start(
    FileDescriptor socket, Receiver receiver, ListenerLimits limits) {
  FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return Error::from_errno(errno).context("cannot make the instance listener's wake-up");
  std::unique_ptr<HandoverListener> listener(
      new HandoverListener(std::move(socket), std::move(wake), std::move(receiver), limits));
  try {
    // The raw pointer stays valid when the unique_ptr is moved to the caller, since the object
    // itself does not move. The thread comes last because `serve` uses the other members at once.
    listener->thread_ = std::thread([raw = listener.get()] { raw->serve(); });
  } catch (const std::system_error& error) {
    return Error::from_os(error.code()).context("cannot start the instance listener");
  }
  return listener;
}

HandoverListener::HandoverListener(FileDescriptor socket, FileDescriptor wake, Receiver receiver,
                                   ListenerLimits limits)
    : socket_(std::move(socket)), wake_(std::move(wake)), receiver_(std::move(receiver)), limits_(limits) {}

HandoverListener::~HandoverListener() {
  const std::uint64_t one = 1;
  (void)::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

void HandoverListener::deliver(const Handover& handover) {
  // An exception that left the thread's function would end the whole process.
  try {
    receiver_(handover);
  } catch (const std::exception& error) {
    VM_LOG_ERROR(log_target, "hand-over from a later launch failed: {}", error.what());
  }
}

void HandoverListener::serve() {
  velmoranth_core::engine::name_current_thread("instance-listen");
  std::list<Client> clients;
  std::vector<pollfd> watched;
  // Out of descriptors, accept fails while the socket stays readable: it then rests for a moment.
  Clock::time_point accept_resumes{};
  for (;;) {
    const auto now = Clock::now();
    for (auto it = clients.begin(); it != clients.end();) {
      it = it->deadline <= now ? clients.erase(it) : std::next(it);
    }
    int timeout_ms = -1;
    const auto wait_until = [&](Clock::time_point at) {
      // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
      // deadline. A timeout of -1 waits without limit.
      const int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(at - now).count());
      timeout_ms = timeout_ms < 0 ? left : std::min(timeout_ms, left);
    };
    for (const auto& client : clients) wait_until(client.deadline);
    const bool accepting = accept_resumes <= now;
    if (!accepting) wait_until(accept_resumes);

    // poll skips a negative descriptor and reports no events for it, so the socket keeps position
    // 1 while accepting rests and clients always start at 2.
    watched.assign({{wake_.get(), POLLIN, 0}, {accepting ? socket_.get() : -1, POLLIN, 0}});
    for (const auto& client : clients) watched.push_back({client.fd.get(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      VM_LOG_ERROR(log_target, "instance listener stops: {}", Error::from_errno(errno).outer());
      return;
    }
    if (watched[0].revents != 0) return;

    // Clients first, so that the positions in `watched` still match the list.
    auto watch = watched.begin() + 2;
    for (auto it = clients.begin(); it != clients.end(); ++watch) {
      if (watch->revents == 0 || read_from(*it)) {
        ++it;
        continue;
      }
      // The answer goes out before the receiver runs, so the later launch does not wait for it. A
      // failed send does not stop the delivery.
      if (it->reader.state() == HandoverReader::State::Complete) {
        (void)::send(it->fd.get(), &handover_ack, 1, MSG_NOSIGNAL);
        deliver(it->reader.record());
      }
      it = clients.erase(it);
    }

    if (watched[1].revents != 0) {
      for (;;) {
        FileDescriptor accepted(::accept4(socket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (accepted.get() < 0) {
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            accept_resumes = Clock::now() + std::chrono::milliseconds(100);
          }
          break;
        }
        // `continue` destroys `accepted`, which closes the connection; with the default limit this
        // happens to a 17th one.
        if (clients.size() >= limits_.max_clients || !from_this_user(accepted.get())) continue;
        clients.push_back({std::move(accepted), {}, Clock::now() + limits_.client_time});
      }
    }
  }
}

}  // namespace velmoranth_desktop_lib::instance
