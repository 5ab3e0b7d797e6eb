/*
 * Scripts the network side of engine tests: a call is recorded under the mutex, waits at a gate if
 * the fake is holding, then throws or answers. The accept loop stands apart, noting its listener
 * at once and then closing what connects.
 */
#include "support/engine_fakes.hpp"

#include <asio/use_awaitable.hpp>

namespace velmoranth_test {

// Logs when engine start asks for the loop, not when the loop first runs, so that the log keeps the order of
// the start's own steps.
asio::awaitable<void> FakePeerNetwork::accept_loop(velmoranth_core::engine::Engine,
                                                   asio::ip::tcp::acceptor listener) {
  {
    std::lock_guard lock(mutex_);
    listener_endpoint_ = listener.local_endpoint();
  }
  log_->add("accept");
  // This function is not a coroutine, so the steps above run at the call, while the body of
  // `serve` waits until its awaitable is awaited.
  return serve(std::move(listener));
}

asio::awaitable<velmoranth_core::util::Result<FakePeerNetwork::Hello>> FakePeerNetwork::probe_peer(
    velmoranth_core::engine::Engine, Endpoint address) {
  {
    std::lock_guard lock(mutex_);
    probes_.push_back(address);
  }
  if (thrown) std::rethrow_exception(thrown);
  co_return probe_answer(address);
}

asio::awaitable<velmoranth_core::util::Status> FakePeerNetwork::send_entry_to_peer(
    velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
    velmoranth_core::store::HistoryEntry entry, bool backlog) {
  Send send{std::move(target), std::move(entry), backlog};
  // The lock is released inside `record`, before the wait; holding it here would block
  // `release()`, which needs it to open the gate. The shared pointer keeps the gate alive after
  // `release()` drops its list.
  auto gate = record(sends_, send);
  if (gate) co_await gate->wait();
  if (thrown) std::rethrow_exception(thrown);
  co_return send_answer(send);
}

asio::awaitable<velmoranth_core::util::Status> FakePeerNetwork::secure_request(
    velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
    velmoranth_core::protocol::SecureMsg message) {
  Request request{std::move(target), std::move(message)};
  auto gate = record(requests_, request);
  if (gate) co_await gate->wait();
  if (thrown) std::rethrow_exception(thrown);
  co_return request_answer(request);
}

asio::awaitable<void> FakePeerNetwork::serve(asio::ip::tcp::acceptor listener) {
  for (;;) {
    auto socket = co_await listener.async_accept(asio::use_awaitable);
    socket.close();
  }
}

}  // namespace velmoranth_test
