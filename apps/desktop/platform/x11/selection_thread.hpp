#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/selection_offer.hpp"
#include "platform/x11/selection_receiver.hpp"
#include "platform/x11/selection_server.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_limits.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// Who holds CLIPBOARD, as the server saw it when asked, with every change before that counted.
struct OwnerState {
  std::uint32_t counter = 0;
  // Our offer when we are the owner.
  std::shared_ptr<const SelectionOffer> own_offer;
};

struct OfferedTargets {
  // The owner did not answer in time, or the display is gone.
  bool give_up = false;
  std::vector<std::string> names;
};

// The thread that does all X traffic of the clipboard over a connection of its own. It waits on the X
// socket and on an eventfd that wakes it for new jobs, and drives every conversion, transfer and ownership
// change as events arrive, so that a slow or silent program holds up only its own request. Callers post
// jobs and wait for them with a deadline. It counts every CLIPBOARD ownership change that XFixes reports.
class SelectionThread {
 public:
  static velmoranth_core::util::Result<std::unique_ptr<SelectionThread>> start(const std::string& display,
                                                                               const X11Limits& limits);
  ~SelectionThread();
  SelectionThread(const SelectionThread&) = delete;
  SelectionThread& operator=(const SelectionThread&) = delete;

  std::uint32_t counter() const { return counter_.load(std::memory_order_relaxed); }
  // Returns once the counter differs from `seen`, a stop is requested of `stop` or the display is gone;
  // false in the last case, since no change will be counted after it.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop);
  // The connection broke; every job fails from then on.
  bool lost() const { return lost_.load(); }
  // Conversions asked of CLIPBOARD owners since the start.
  std::uint64_t conversions_started() const { return conversions_started_.load(); }

  // Nothing when the display is gone or the thread does not answer by the deadline.
  std::optional<OwnerState> owner(Clock::time_point deadline);
  Conversion convert(const std::string& target, std::size_t max_bytes, Clock::time_point deadline);
  OfferedTargets offered_targets(std::size_t max_bytes, Clock::time_point deadline);
  // Takes CLIPBOARD with the offer and returns once the change has been counted (or after the write-count
  // limit). Fails when the server does not make us the owner.
  velmoranth_core::util::Status take_ownership(std::shared_ptr<const SelectionOffer> offer,
                                               Clock::time_point deadline);

 private:
  struct OwnerJob {
    std::promise<std::optional<OwnerState>> done;
  };
  struct ConvertJob {
    std::string target;
    bool list_targets = false;
    std::size_t max_bytes = 0;
    Clock::time_point deadline;
    std::promise<std::pair<Conversion, std::vector<std::string>>> done;
  };
  struct WriteJob {
    std::shared_ptr<const SelectionOffer> offer;
    std::promise<velmoranth_core::util::Status> done;
  };
  using Job = std::variant<OwnerJob, ConvertJob, WriteJob>;
  struct PendingWrite {
    std::uint32_t sequence = 0;
    Clock::time_point deadline;
    std::promise<velmoranth_core::util::Status> done;
  };

  SelectionThread(const X11Limits& limits, int wake_fd);

  void post(Job job);
  static void fail(Job& job);
  void run(const std::string& display, std::promise<velmoranth_core::util::Status>& opened);
  void serve();
  void run_job(Job& job);
  void handle_event(const xcb_generic_event_t& event);
  void drain_queued_events();
  void count_change(const xcb_generic_event_t& event);
  void finish_pending_write();
  std::optional<Clock::time_point> next_deadline() const;
  void on_lost();
  // Marks the display lost as soon as a failure shows it, before the caller learns of the failure, so
  // that the caller can tell a lost display from an unwilling owner.
  void note_failure();
  // After the display was marked lost: ends every wait for a change.
  void wake_change_waiters();

  X11Limits limits_;
  int wake_fd_;
  // Made, used and closed on the thread only.
  std::unique_ptr<X11Connection> x_;
  std::optional<SelectionServer> server_;
  std::optional<SelectionReceiver> receiver_;
  std::optional<PendingWrite> pending_write_;

  std::mutex jobs_mutex_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<bool> lost_{false};
  std::atomic<std::uint32_t> counter_{1};
  // Held while the counter moves, so that a waiter between its look at the counter and its sleep cannot
  // miss the change.
  std::mutex change_mutex_;
  std::condition_variable_any changed_;
  std::atomic<std::uint64_t> conversions_started_{0};
  std::thread thread_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
