/*
 * Gives other threads blocking clipboard calls on top of one thread that owns the X connection. A
 * call queues a job holding a promise, wakes the thread through an eventfd and waits on the
 * future. The thread hands the job to the serving or receiving side and settles the promise at
 * once, on a later event, at a deadline, or when the display is lost or the thread stops.
 * Ownership changes reported by XFixes move a counter, which wakes threads waiting for a change
 * and completes a pending write.
 */
#include "platform/x11/selection_thread.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xfixes.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/log_target.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

namespace util = velmoranth_core::util;

namespace {

util::Error clipboard_held_error() {
  return util::Error(util::ErrorKind::Other,
                     "The native clipboard is not accessible due to being held by another party.");
}

using EventPtr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

EventPtr owned(xcb_generic_event_t* event) { return {event, &std::free}; }

// No deadline gives -1, which makes poll wait without limit. Rounding up turns 0.4 ms left into 1
// rather than 0, so the loop does not spin until the deadline. The cap of 60000 merely wakes the
// loop early: 90 s left becomes 60 s, and the rest is worked out again on the next pass.
int poll_timeout_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

util::Result<std::unique_ptr<SelectionThread>> SelectionThread::start(const std::string& display,
                                                                      const X11Limits& limits) {
  const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0)
    return util::Error::from_errno(errno).context("cannot make the clipboard thread's wake-up");
  std::unique_ptr<SelectionThread> thread(new SelectionThread(limits, wake_fd));
  std::promise<util::Status> opened;
  auto connected = opened.get_future();
  thread->thread_ = std::thread([raw = thread.get(), display, &opened] { raw->run(display, opened); });
  pthread_setname_np(thread->thread_.native_handle(), "x11-clipboard");
  // The lambda holds opened by reference, so start must not return before run has set it. On
  // failure run has nothing more to do, and the destructor of thread joins it on the way out.
  VM_TRY_STATUS(connected.get());
  return thread;
}

SelectionThread::SelectionThread(const X11Limits& limits, int wake_fd) : limits_(limits), wake_fd_(wake_fd) {}

SelectionThread::~SelectionThread() {
  {
    // The flag is set before the wake-up so that the woken loop finds it. The descriptor is closed
    // after the join, because the thread polls it until then.
    std::lock_guard lock(jobs_mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
}

// The check and the push share one lock with on_lost and the stop path, so a job is either in the
// queue they empty or is failed here on the caller's thread. Without that a job could be queued
// after the last sweep and its caller would wait out the deadline.
void SelectionThread::post(Job job) {
  {
    std::lock_guard lock(jobs_mutex_);
    if (!lost_ && !stopping_) {
      jobs_.push_back(std::move(job));
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto written = ::write(wake_fd_, &one, sizeof one);
      return;
    }
  }
  fail(job);
}

void SelectionThread::fail(Job& job) {
  if (auto* owner = std::get_if<OwnerJob>(&job)) {
    owner->done.set_value(std::nullopt);
  } else if (auto* convert = std::get_if<ConvertJob>(&job)) {
    convert->done.set_value({Conversion{Conversion::Status::Lost, {}, XCB_ATOM_NONE, 0}, {}});
  } else {
    std::get<WriteJob>(job).done.set_value(clipboard_held_error());
  }
}

// After a timeout the job is not withdrawn: the thread still settles its promise, and the result
// is discarded.
std::optional<OwnerState> SelectionThread::owner(Clock::time_point deadline) {
  OwnerJob job;
  auto result = job.done.get_future();
  post(std::move(job));
  if (result.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return result.get();
}

Conversion SelectionThread::convert(const std::string& target, std::size_t max_bytes,
                                    Clock::time_point deadline) {
  ConvertJob job{target, false, max_bytes, deadline, {}};
  auto result = job.done.get_future();
  post(std::move(job));
  // The thread ends the conversion at the deadline itself; the wait only guards against a stuck thread.
  if (result.wait_until(deadline + limits_.step) != std::future_status::ready) {
    return Conversion{Conversion::Status::TimedOut, {}, XCB_ATOM_NONE, 0};
  }
  return result.get().first;
}

OfferedTargets SelectionThread::offered_targets(std::size_t max_bytes, Clock::time_point deadline) {
  ConvertJob job{std::string("TARGETS"), true, max_bytes, deadline, {}};
  auto result = job.done.get_future();
  post(std::move(job));
  if (result.wait_until(deadline + limits_.step) != std::future_status::ready) return {true, {}};
  auto [conversion, names] = result.get();
  // An owner that refuses or sends too long a list has answered, so the result is an empty list
  // without give_up. A timeout or a lost display sets give_up.
  switch (conversion.status) {
    case Conversion::Status::Data: return {false, std::move(names)};
    case Conversion::Status::Refused:
    case Conversion::Status::TooLarge: return {false, {}};
    case Conversion::Status::TimedOut:
    case Conversion::Status::Lost: break;
  }
  return {true, {}};
}

util::Status SelectionThread::take_ownership(std::shared_ptr<const SelectionOffer> offer,
                                             Clock::time_point deadline) {
  WriteJob job{std::move(offer), {}};
  auto result = job.done.get_future();
  post(std::move(job));
  if (result.wait_until(deadline) != std::future_status::ready) return clipboard_held_error();
  return result.get();
}

void SelectionThread::run(const std::string& display, std::promise<util::Status>& opened) {
  // Every byte to the X server is written on this thread. A write to a display that has just gone away
  // must fail with EPIPE, not end the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

  auto x = X11Connection::open(display);
  if (!x) {
    opened.set_value(std::move(x).error());
    return;
  }
  x_ = std::move(*x);
  server_.emplace(*x_, limits_.step);
  receiver_.emplace(*x_, limits_.step);
  opened.set_value({});

  serve();
  // Both objects hold a reference to the connection, so they are destroyed before it.
  receiver_.reset();
  server_.reset();
  x_.reset();
}

void SelectionThread::serve() {
  xcb_connection_t* c = x_->get();
  for (;;) {
    std::deque<Job> jobs;
    {
      std::lock_guard lock(jobs_mutex_);
      if (stopping_) break;
      jobs.swap(jobs_);
    }
    // Waiting for a reply can read events off the socket into xcb's own queue, where poll cannot
    // see them. Events are therefore handled after the jobs and until none is left, before the
    // loop sleeps.
    for (Job& job : jobs) run_job(job);
    while (EventPtr event = owned(xcb_poll_for_event(c))) handle_event(*event);
    if (x_->failed()) {
      on_lost();
      return;
    }
    const Clock::time_point now = Clock::now();
    // Expiry comes after the events, so that progress which has already arrived can renew a time
    // limit before it is checked.
    server_->expire(now);
    receiver_->expire(now);
    if (pending_write_ && pending_write_->deadline <= now) finish_pending_write();
    // xcb buffers requests; without the flush, answers could sit unsent while the thread sleeps.
    xcb_flush(c);

    pollfd fds[2] = {{x_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, poll_timeout_ms(next_deadline())) > 0 && (fds[1].revents & POLLIN) != 0) {
      // Reading resets the eventfd to zero; otherwise poll would keep returning at once. Several
      // posts may collapse into one wake-up, which is enough because the next pass takes the whole
      // queue.
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake_fd_, &count, sizeof count);
    }
  }
  // Stopping: nobody waits any more, but every promise is kept.
  std::lock_guard lock(jobs_mutex_);
  for (Job& job : jobs_) fail(job);
  jobs_.clear();
  receiver_->fail_all(Conversion::Status::Lost);
  if (pending_write_) finish_pending_write();
}

void SelectionThread::run_job(Job& job) {
  xcb_connection_t* c = x_->get();
  if (auto* owner = std::get_if<OwnerJob>(&job)) {
    auto reply = std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)>(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x_->clipboard()), nullptr), &std::free);
    if (!reply) {
      note_failure();
      owner->done.set_value(std::nullopt);
      return;
    }
    // Every ownership change the server made before its answer is in the queue by now.
    drain_queued_events();
    OwnerState state{counter(), nullptr};
    if (reply->owner == x_->window()) state.own_offer = server_->offer();
    owner->done.set_value(std::move(state));
    return;
  }
  if (auto* convert = std::get_if<ConvertJob>(&job)) {
    conversions_started_.fetch_add(1);
    // std::function needs a copyable callable and a promise can only be moved, so the callback
    // shares it through a pointer.
    auto done = std::make_shared<std::promise<std::pair<Conversion, std::vector<std::string>>>>(
        std::move(convert->done));
    const bool list_targets = convert->list_targets;
    receiver_->start(
        x_->atom(convert->target), convert->max_bytes, convert->deadline, Clock::now(),
        [this, done, list_targets](Conversion conversion) {
          std::vector<std::string> names;
          if (list_targets && conversion.status == Conversion::Status::Data && conversion.format == 32) {
            // The division drops a partial atom at the end: 10 bytes give 2 atoms, and the copy
            // takes 8 bytes.
            std::vector<xcb_atom_t> atoms(conversion.bytes.size() / sizeof(xcb_atom_t));
            std::memcpy(atoms.data(), conversion.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
            names = x_->atom_names(atoms);
          }
          note_failure();
          done->set_value({std::move(conversion), std::move(names)});
        });
    return;
  }
  auto& write = std::get<WriteJob>(job);
  if (pending_write_) finish_pending_write();
  const xcb_void_cookie_t set = xcb_set_selection_owner(c, x_->window(), x_->clipboard(), XCB_CURRENT_TIME);
  server_->set_offer(std::move(write.offer), set.sequence);
  auto reply = std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)>(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x_->clipboard()), nullptr), &std::free);
  // SetSelectionOwner has no reply of its own, so asking for the owner is what shows whether it
  // worked. On failure the new offer is dropped, and the previous one has already been replaced.
  if (!reply || reply->owner != x_->window()) {
    note_failure();
    server_->drop_offer();
    write.done.set_value(clipboard_held_error());
    return;
  }
  // This must be in place before the drain: the XFixes event for this write may already be queued,
  // and count_change completes the write only if it finds it pending.
  pending_write_ = PendingWrite{set.sequence, Clock::now() + limits_.write_count, std::move(write.done)};
  drain_queued_events();
}

void SelectionThread::drain_queued_events() {
  while (EventPtr event = owned(xcb_poll_for_queued_event(x_->get()))) handle_event(*event);
}

void SelectionThread::handle_event(const xcb_generic_event_t& event) {
  const Clock::time_point now = Clock::now();
  // The top bit marks events sent by another client. A SelectionNotify from a clipboard owner
  // arrives as 0x9F, and the mask brings it back to 0x1F.
  const std::uint8_t type = event.response_type & 0x7F;
  switch (type) {
    case 0:
      // An error of a request whose answer nobody waits for, such as a property change on the window of
      // a requestor that has just gone away: the transfer it belonged to runs into its time limit.
      VM_LOG_DEBUG(log_target, "X error {} on the clipboard connection",
                   reinterpret_cast<const xcb_generic_error_t&>(event).error_code);
      return;
    case XCB_SELECTION_REQUEST:
      server_->on_request(reinterpret_cast<const xcb_selection_request_event_t&>(event), now);
      return;
    case XCB_SELECTION_CLEAR:
      server_->on_clear(reinterpret_cast<const xcb_selection_clear_event_t&>(event), event.full_sequence);
      return;
    case XCB_SELECTION_NOTIFY:
      receiver_->on_selection_notify(reinterpret_cast<const xcb_selection_notify_event_t&>(event), now);
      return;
    case XCB_PROPERTY_NOTIFY: {
      const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      receiver_->on_property_notify(notify, now);
      server_->on_property_notify(notify, now);
      return;
    }
    default:
      if (type == x_->xfixes_first_event() + XCB_XFIXES_SELECTION_NOTIFY) count_change(event);
      return;
  }
}

// The counter moves before the pending write is settled, so a caller returning from take_ownership
// sees its own change counted. With a write pending at sequence 50, an event numbered 48 is
// counted but leaves the write waiting, while one numbered 50 completes it.
void SelectionThread::count_change(const xcb_generic_event_t& event) {
  const auto& change = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
  if (change.selection != x_->clipboard()) return;
  {
    const std::lock_guard lock(change_mutex_);
    counter_.fetch_add(1, std::memory_order_relaxed);
  }
  changed_.notify_all();
  if (change.owner == x_->window()) server_->set_owned_since(change.selection_timestamp);
  // Our own SetSelectionOwner carries the sequence number the event reports, so this is our write counted.
  if (pending_write_ && at_or_after(event.full_sequence, pending_write_->sequence)) finish_pending_write();
}

// A stop request also returns true if the display is still there, so true does not prove a change;
// the caller has to compare the counter. The test is for a different value rather than a larger
// one, which keeps working when the counter wraps.
bool SelectionThread::wait_for_change(std::uint32_t seen, std::stop_token stop) {
  std::unique_lock lock(change_mutex_);
  changed_.wait(lock, stop, [&] { return counter() != seen || lost(); });
  return !lost();
}

void SelectionThread::wake_change_waiters() {
  {
    // Taken and let go: a waiter that found the display still there is asleep by now, so the notice reaches it.
    const std::lock_guard lock(change_mutex_);
  }
  changed_.notify_all();
}

// Reports success even if the change was not counted in time, because run_job confirmed the
// ownership before making the write pending. The reset keeps the promise from being set twice.
void SelectionThread::finish_pending_write() {
  pending_write_->done.set_value(util::Status());
  pending_write_.reset();
}

std::optional<Clock::time_point> SelectionThread::next_deadline() const {
  std::optional<Clock::time_point> earliest = server_->next_deadline();
  const auto take = [&](std::optional<Clock::time_point> due) {
    if (due && (!earliest || *due < *earliest)) earliest = due;
  };
  take(receiver_->next_deadline());
  if (pending_write_) take(pending_write_->deadline);
  return earliest;
}

void SelectionThread::on_lost() {
  std::deque<Job> jobs;
  {
    std::lock_guard lock(jobs_mutex_);
    lost_ = true;
    jobs.swap(jobs_);
  }
  wake_change_waiters();
  for (Job& job : jobs) fail(job);
  receiver_->fail_all(Conversion::Status::Lost);
  if (pending_write_) {
    // Unlike the other endings, this one is an error: ownership ended with the connection.
    pending_write_->done.set_value(clipboard_held_error());
    pending_write_.reset();
  }
}

// Does not fail any jobs; serve notices the broken connection and leaves that to on_lost. It must
// not take jobs_mutex_, which the stop path of serve holds while it ends the remaining
// conversions.
void SelectionThread::note_failure() {
  if (!x_->failed()) return;
  lost_.store(true);
  wake_change_waiters();
}

}  // namespace velmoranth_desktop_lib::platform::x11
