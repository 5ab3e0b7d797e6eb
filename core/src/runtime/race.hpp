#pragma once

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/clock.hpp"

namespace velmoranth_core::runtime {

// Which side of a race against the clock ended it.
enum class RaceEnd { Finished, TimedOut };

namespace detail {

// What the raced operation did. An exception is carried out of the race instead of thrown inside it, so that an
// operation that fails ends the race at once rather than waiting for the clock.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr failure;
};

template <>
struct Outcome<void> {
  std::exception_ptr failure;
};

template <typename T>
asio::awaitable<Outcome<T>> capture(asio::awaitable<T> operation) {
  Outcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(operation);
    } else {
      outcome.value.emplace(co_await std::move(operation));
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

}  // namespace detail

// Runs `operation` until it ends or the clock reaches `deadline`, whichever comes first; the loser is cancelled
// and has ended when this returns. An exception of the operation is rethrown. When both are ready together,
// either may be taken.
inline asio::awaitable<RaceEnd> until_deadline(Clock& clock, Clock::Instant deadline,
                                               asio::awaitable<void> operation) {
  using namespace asio::experimental::awaitable_operators;
  auto ended = co_await (detail::capture(std::move(operation)) || clock.sleep_until(deadline));
  if (ended.index() == 1) co_return RaceEnd::TimedOut;
  if (auto failure = std::get<0>(ended).failure) std::rethrow_exception(failure);
  co_return RaceEnd::Finished;
}

// The operation's value, or nothing when the deadline came first.
template <typename T>
  requires(!std::is_void_v<T>)
asio::awaitable<std::optional<T>> until_deadline(Clock& clock, Clock::Instant deadline,
                                                 asio::awaitable<T> operation) {
  using namespace asio::experimental::awaitable_operators;
  auto ended = co_await (detail::capture(std::move(operation)) || clock.sleep_until(deadline));
  if (ended.index() == 1) co_return std::nullopt;
  auto& outcome = std::get<0>(ended);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
  co_return std::move(outcome.value);
}

// The same with a time limit counted from the moment the returned awaitable starts.
inline asio::awaitable<RaceEnd> within(Clock& clock, Clock::Duration limit, asio::awaitable<void> operation) {
  co_return co_await until_deadline(clock, saturating_add(clock.now(), limit), std::move(operation));
}

template <typename T>
  requires(!std::is_void_v<T>)
asio::awaitable<std::optional<T>> within(Clock& clock, Clock::Duration limit, asio::awaitable<T> operation) {
  co_return co_await until_deadline(clock, saturating_add(clock.now(), limit), std::move(operation));
}

}  // namespace velmoranth_core::runtime
