#pragma once

// A network layer for tests of sending: every send and secure request is recorded when it starts and
// answered by a scripted function (success by default). While holding, calls wait after being recorded
// until release(), so that a test can look at the engine while they are in flight.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/services.hpp"
#include "runtime/notifier.hpp"

namespace velmoranth_test {

class ScriptedNetwork final : public velmoranth_core::engine::PeerNetwork {
 public:
  struct Send {
    velmoranth_core::engine::PeerTarget target;
    velmoranth_core::store::HistoryEntry entry;
    bool backlog = false;
  };
  struct Request {
    velmoranth_core::engine::PeerTarget target;
    velmoranth_core::protocol::SecureMsg message;
  };

  // Set before the calls they answer start.
  std::function<velmoranth_core::util::Status(const Send&)> send_answer = [](const Send&) {
    return velmoranth_core::util::Status();
  };
  std::function<velmoranth_core::util::Status(const Request&)> request_answer = [](const Request&) {
    return velmoranth_core::util::Status();
  };

  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Lets every held call answer, and the calls after it go straight through.
  void release() {
    std::vector<std::shared_ptr<velmoranth_core::runtime::Notifier>> gates;
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
      gates.swap(gates_);
    }
    for (const auto& gate : gates) gate->fire();
  }

  asio::awaitable<void> accept_loop(velmoranth_core::engine::Engine, asio::ip::tcp::acceptor) override {
    co_return;
  }

  asio::awaitable<velmoranth_core::util::Result<velmoranth_core::protocol::Plain::Hello>> probe_peer(
      velmoranth_core::engine::Engine, asio::ip::tcp::endpoint) override {
    co_return velmoranth_core::util::Error::io(velmoranth_core::util::ErrorKind::Other, "connection refused");
  }

  asio::awaitable<velmoranth_core::util::Status> send_entry_to_peer(
      velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
      velmoranth_core::store::HistoryEntry entry, bool backlog) override {
    Send send{std::move(target), std::move(entry), backlog};
    auto gate = record(sends_, send);
    if (gate) co_await gate->wait();
    co_return send_answer(send);
  }

  asio::awaitable<velmoranth_core::util::Status> secure_request(
      velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
      velmoranth_core::protocol::SecureMsg message) override {
    Request request{std::move(target), std::move(message)};
    auto gate = record(requests_, request);
    if (gate) co_await gate->wait();
    co_return request_answer(request);
  }

  std::vector<Send> sends() const {
    std::lock_guard lock(mutex_);
    return sends_;
  }
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  template <typename Call>
  std::shared_ptr<velmoranth_core::runtime::Notifier> record(std::vector<Call>& calls, const Call& call) {
    std::lock_guard lock(mutex_);
    calls.push_back(call);
    if (!holding_) return nullptr;
    return gates_.emplace_back(std::make_shared<velmoranth_core::runtime::Notifier>());
  }

  mutable std::mutex mutex_;
  bool holding_ = false;
  std::vector<std::shared_ptr<velmoranth_core::runtime::Notifier>> gates_;
  std::vector<Send> sends_;
  std::vector<Request> requests_;
};

}  // namespace velmoranth_test
