#include "runtime/runtime.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <exception>
#include <string>

#include "runtime/pending_op.hpp"
#include "util/log.hpp"
#include "util/usable_cores.hpp"

namespace velmoranth_core::runtime {

namespace {

constexpr const char* kLogTarget = "velmoranth_core::runtime";

thread_local const Runtime* current_io_runtime = nullptr;

// Sized to the cores the process may run on, not the machine's: io threads beyond them only hand each
// completion to a thread that has to be woken and scheduled first.
std::size_t io_thread_count() { return std::max<std::size_t>(2, util::usable_core_count()); }

// Blocking jobs may wait on each other through bounded channels (a file reader and a writer of two transfers),
// so the pool is generous rather than sized to the processor.
std::size_t blocking_thread_count() {
  return std::max<std::size_t>(8, 2 * static_cast<std::size_t>(std::thread::hardware_concurrency()));
}

}  // namespace

namespace detail {

util::Error blocking_failure(std::exception_ptr failure) {
  return util::Error(util::ErrorKind::Other, "blocking job failed: " + util::exception_text(failure));
}

void log_task_failure(std::exception_ptr failure) {
  if (!failure) return;
  VM_LOG_ERROR(kLogTarget, "task failed: {}", util::exception_text(failure));
}

}  // namespace detail

Runtime::Runtime() : io_work_(asio::make_work_guard(io_)), blocking_(blocking_thread_count()) {
  const std::size_t count = io_thread_count();
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] {
      current_io_runtime = this;
      for (;;) {
        try {
          io_.run();
          return;
        } catch (...) {
          VM_LOG_ERROR(kLogTarget, "io worker: {}", util::exception_text(std::current_exception()));
        }
      }
    });
  }
}

Runtime::~Runtime() {
  io_work_.reset();
  io_.stop();
  for (auto& worker : workers_) worker.join();
  // Tasks that wait forever on a primitive (the engine's loops) are held by that primitive, often inside an
  // object the task itself keeps alive; dropping them here breaks that cycle while the io_context still exists.
  for (auto parked = io_.tracker().take_parked(); !parked.empty(); parked = io_.tracker().take_parked()) {
    for (auto& op : parked) op->abandon();
  }
  blocking_.stop();
  blocking_.join();
}

asio::any_io_executor Runtime::executor() {
  return detail::TaskExecutor(asio::make_strand(io_.get_executor()));
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(executor(), std::move(task), &detail::log_task_failure);
}

bool Runtime::settle(std::chrono::milliseconds limit) {
  assert(!on_io_worker());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!io_.tracker().wait_idle(deadline)) return false;
    const auto begun = io_.tracker().begun();
    // The count misses one kind of hand-over: an operation of an io object (a cancelled timer, a socket) queues
    // its completion straight on the io_context, and it is counted only once it runs. The first round makes
    // every worker finish what it was doing, which moves such completions from the worker's private queue to
    // the shared one; the second makes sure everything queued before it has started, and so been counted.
    if (!hold_every_worker(deadline) || !hold_every_worker(deadline)) return false;
    if (io_.tracker().idle() && io_.tracker().begun() == begun) return true;
  }
}

bool Runtime::hold_every_worker(std::chrono::steady_clock::time_point deadline) {
  struct Round {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
    bool released = false;
  };
  const auto round = std::make_shared<Round>();
  const std::size_t count = workers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    asio::post(io_, [round, count] {
      std::unique_lock lock(round->mutex);
      if (++round->arrived == count) round->changed.notify_all();
      round->changed.wait(lock, [&] { return round->released; });
    });
  }
  std::unique_lock lock(round->mutex);
  const bool all = round->changed.wait_until(lock, deadline, [&] { return round->arrived == count; });
  round->released = true;
  round->changed.notify_all();
  return all;
}

bool Runtime::on_io_worker() const { return current_io_runtime == this; }

}  // namespace velmoranth_core::runtime
