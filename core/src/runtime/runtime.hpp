#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cassert>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/activity.hpp"
#include "util/error.hpp"
#include "util/result.hpp"

namespace velmoranth_core::runtime {

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<util::Result<T>> : std::true_type {};

template <typename R>
using BlockingResult =
    std::conditional_t<std::is_void_v<R>, util::Status,
                       std::conditional_t<IsResult<R>::value, R, util::Result<R>>>;

util::Error blocking_failure(std::exception_ptr failure);

template <typename F>
auto run_blocking_job(F& job) -> BlockingResult<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  try {
    if constexpr (std::is_void_v<R>) {
      job();
      return {};
    } else {
      return job();
    }
  } catch (...) {
    return blocking_failure(std::current_exception());
  }
}

void log_task_failure(std::exception_ptr failure);

}  // namespace detail

// The asynchronous runtime: one io_context run by a pool of worker threads (one per usable core, at least 2)
// for every task, and a separate pool for blocking work (file writes, clipboard, image and archive work).
// Create it before anything that waits on it and destroy it last: its destructor stops both pools and releases
// tasks that still wait. Never destroy it from one of its own threads.
class Runtime {
 public:
  Runtime();
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // A fresh executor for one task: a strand of the io pool, counted for settle(). Sockets and timers may be
  // made from it; a task started with spawn() already runs on one.
  asio::any_io_executor executor();

  // Starts a detached task. An exception that escapes it is logged and goes no further. Prefer the callable
  // form for lambdas with captures: the runtime keeps the callable alive while its coroutine runs.
  void spawn(asio::awaitable<void> task);
  template <typename MakeTask>
    requires std::invocable<MakeTask&> && std::same_as<std::invoke_result_t<MakeTask&>, asio::awaitable<void>>
  void spawn(MakeTask make_task) {
    asio::co_spawn(executor(), std::move(make_task), &detail::log_task_failure);
  }

  // Runs `job` on the blocking pool once awaited and gives its result: a job returning Result<T> gives it as it
  // is, one returning void gives Status, any other gives Result<T>. An exception thrown by the job becomes an
  // error of kind Other.
  //
  // A job lambda that captures by value must be bound to a local first (`auto job = [copy] {...};
  // co_await runtime.spawn_blocking(std::move(job));`): g++ 12 destroys a lambda or aggregate temporary that
  // appears inside a co_await expression twice.
  template <typename Job>
  auto spawn_blocking(Job job) -> asio::awaitable<detail::BlockingResult<std::invoke_result_t<Job&>>>;

  // Runs `task` on the io pool and blocks the calling thread until it ends; its exception is rethrown here.
  // Only for threads outside the io pool (the main thread, blocking jobs, tests).
  template <typename T>
  T block_on(asio::awaitable<T> task);

  // Blocks until nothing inside the runtime is ready or running: every task waits on a primitive, a timer or a
  // socket, and the blocking pool is empty. Plain threads, sockets and real timers are outside: an event of
  // theirs may start work again at any time (a completion they have already queued is waited for). False when
  // that did not happen within `limit`. Not from a worker thread.
  [[nodiscard]] bool settle(std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::size_t io_threads() const { return workers_.size(); }

 private:
  bool on_io_worker() const;
  // Occupies every io worker at once, so that each has finished what it ran before; false after `deadline`.
  bool hold_every_worker(std::chrono::steady_clock::time_point deadline);

  detail::TrackedContext io_;
  asio::executor_work_guard<asio::io_context::executor_type> io_work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

template <typename Job>
auto Runtime::spawn_blocking(Job job) -> asio::awaitable<detail::BlockingResult<std::invoke_result_t<Job&>>> {
  using R = detail::BlockingResult<std::invoke_result_t<Job&>>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [this, job = std::move(job)](auto handler) mutable {
        auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // Counted from here until the result is handed back, which is counted on its own before this ends.
        io_.tracker().begin();
        asio::post(blocking_, [this, job = std::move(job), handler = std::move(handler), work]() mutable {
          R result = detail::run_blocking_job(job);
          asio::post(work, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
          io_.tracker().end();
        });
      },
      asio::use_awaitable);
}

template <typename T>
T Runtime::block_on(asio::awaitable<T> task) {
  assert(!on_io_worker());
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      executor(),
      [&promise, task = std::move(task)]() mutable -> asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            promise.set_value();
          } else {
            promise.set_value(co_await std::move(task));
          }
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      },
      &detail::log_task_failure);
  return future.get();
}

}  // namespace velmoranth_core::runtime
