#pragma once

// A job started on the blocking pool that a task waits for later, after working alongside it.

#include <asio/awaitable.hpp>

#include <utility>

#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine::net {

// Runs `job` (returning util::Status) on the blocking pool at once; its outcome is awaited through
// `finished_job`.
template <typename Job>
runtime::OneShotReceiver<util::Status> start_blocking_job(runtime::Runtime& runtime, Job job) {
  auto [done, outcome] = runtime::make_oneshot<util::Status>();
  runtime.spawn([&runtime, job = std::move(job), done = std::move(done)]() mutable -> asio::awaitable<void> {
    util::Status status = co_await runtime.spawn_blocking(std::move(job));
    std::move(done).send(std::move(status));
  });
  return std::move(outcome);
}

// The job's outcome; a job whose task went without an answer (the runtime stopping) counts as failed.
inline asio::awaitable<util::Status> finished_job(runtime::OneShotReceiver<util::Status>& outcome) {
  auto status = co_await outcome.recv();
  if (!status) co_return util::Error(util::ErrorKind::Other, "blocking job stopped");
  co_return std::move(*status);
}

}  // namespace velmoranth_core::engine::net
