#include "shell/main_thread_call.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace velmoranth_desktop_lib {

namespace {

struct Handover {
  std::mutex mutex;
  std::condition_variable ran_signal;
  std::function<void()> job;
  bool ran = false;
};

}  // namespace

bool run_on_main_thread_within(const PostToMainThread& post, std::function<void()> job,
                               std::chrono::milliseconds limit) {
  auto handover = std::make_shared<Handover>();
  handover->job = std::move(job);
  post([handover] {
    // The job runs under the lock, so the waiter that gives up either sees it done or takes it away first.
    std::lock_guard lock(handover->mutex);
    if (!handover->job) return;
    std::exchange(handover->job, nullptr)();
    handover->ran = true;
    handover->ran_signal.notify_all();
  });
  std::unique_lock lock(handover->mutex);
  if (handover->ran_signal.wait_for(lock, limit, [&] { return handover->ran; })) return true;
  handover->job = nullptr;
  return false;
}

}  // namespace velmoranth_desktop_lib
