#pragma once

// Fakes of the subsystems the engine reaches through its services, for engine tests. Each records what the
// engine asked of it in a shared StartLog, so that tests can check the order of engine start.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "engine/engine.hpp"
#include "engine/event_sink.hpp"
#include "engine/services.hpp"
#include "runtime/notifier.hpp"
#include "support/hang_limit.hpp"

namespace velmoranth_test {

// The names of the services the engine started, in order.
class StartLog {
 public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Counts snapshots and keeps notices. While `failing` is set, every call throws once it has counted or kept
// what it was given, as a user interface that breaks would.
class FakeEventSink final : public velmoranth_core::engine::EventSink {
 public:
  std::atomic<bool> failing{false};

  void emit_snapshot(const velmoranth_core::engine::Snapshot&) override {
    snapshots_.fetch_add(1);
    if (failing) throw std::runtime_error("the window is gone");
  }
  void emit_notice(const velmoranth_core::engine::Notice& notice) override {
    {
      std::lock_guard lock(mutex_);
      notices_.push_back(notice);
    }
    if (failing) throw std::runtime_error("the window is gone");
  }

  int snapshots() const { return snapshots_.load(); }
  std::vector<velmoranth_core::engine::Notice> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  std::atomic<int> snapshots_{0};
  mutable std::mutex mutex_;
  std::vector<velmoranth_core::engine::Notice> notices_;
};

// The network layer. The accept loop keeps the listener open and closes what it accepts; the calls are
// recorded when they start and answer with the scripted functions (set them before the calls start), by
// default a refusal for the probe and success for the rest. While holding, sends and secure requests wait
// after being recorded until release(), so that a test can look at the engine while they are in flight.
// While `thrown` is set, every call throws it in place of its answer (after the hold), as a layer built on a
// library that throws would.
class FakePeerNetwork final : public velmoranth_core::engine::PeerNetwork {
 public:
  using Hello = velmoranth_core::protocol::Plain::Hello;
  using Endpoint = asio::ip::tcp::endpoint;

  struct Send {
    velmoranth_core::engine::PeerTarget target;
    velmoranth_core::store::HistoryEntry entry;
    bool backlog = false;
  };
  struct Request {
    velmoranth_core::engine::PeerTarget target;
    velmoranth_core::protocol::SecureMsg message;
  };

  explicit FakePeerNetwork(std::shared_ptr<StartLog> log) : log_(std::move(log)) {}

  std::function<velmoranth_core::util::Result<Hello>(const Endpoint&)> probe_answer = [](const Endpoint&) {
    return velmoranth_core::util::Error::transport(velmoranth_core::util::ErrorKind::Other,
                                                   "connection refused")
        .mark_connect_failed();
  };
  std::function<velmoranth_core::util::Status(const Send&)> send_answer = [](const Send&) {
    return velmoranth_core::util::Status();
  };
  std::function<velmoranth_core::util::Status(const Request&)> request_answer = [](const Request&) {
    return velmoranth_core::util::Status();
  };
  std::exception_ptr thrown;

  // The coroutines are defined in engine_fakes.cpp: GCC emits a coroutine in every file that sees its body,
  // used or not, which cost every engine test file seconds of compiling.
  asio::awaitable<void> accept_loop(velmoranth_core::engine::Engine,
                                    asio::ip::tcp::acceptor listener) override;
  asio::awaitable<velmoranth_core::util::Result<Hello>> probe_peer(velmoranth_core::engine::Engine,
                                                                   Endpoint address) override;
  asio::awaitable<velmoranth_core::util::Status> send_entry_to_peer(
      velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
      velmoranth_core::store::HistoryEntry entry, bool backlog) override;
  asio::awaitable<velmoranth_core::util::Status> secure_request(
      velmoranth_core::engine::Engine, velmoranth_core::engine::PeerTarget target,
      velmoranth_core::protocol::SecureMsg message) override;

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

  std::optional<Endpoint> listener_endpoint() const {
    std::lock_guard lock(mutex_);
    return listener_endpoint_;
  }
  std::vector<Endpoint> probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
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

  static asio::awaitable<void> serve(asio::ip::tcp::acceptor listener);

  std::shared_ptr<StartLog> log_;
  mutable std::mutex mutex_;
  std::optional<Endpoint> listener_endpoint_;
  std::vector<Endpoint> probes_;
  std::vector<Send> sends_;
  std::vector<Request> requests_;
  bool holding_ = false;
  std::vector<std::shared_ptr<velmoranth_core::runtime::Notifier>> gates_;
};

class FakeMdnsResponder final : public velmoranth_core::engine::MdnsResponder {
 public:
  velmoranth_core::util::Status register_identity(
      const velmoranth_core::protocol::DeviceIdentity& identity) override {
    std::lock_guard lock(mutex_);
    registered_.push_back(identity);
    return {};
  }
  std::vector<velmoranth_core::protocol::DeviceIdentity> registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<velmoranth_core::protocol::DeviceIdentity> registered_;
};

// The discovery sources: starting either succeeds or fails as set; a started source keeps its sighting
// sender, through which a test plays the source.
class FakeDiscovery final : public velmoranth_core::engine::DiscoveryService {
 public:
  explicit FakeDiscovery(std::shared_ptr<StartLog> log) : log_(std::move(log)) {}

  std::optional<velmoranth_core::util::Error> beacon_failure;
  std::optional<velmoranth_core::util::Error> mdns_failure;

  velmoranth_core::util::Status start_beacons(const velmoranth_core::engine::Engine&, std::uint16_t port,
                                              velmoranth_core::engine::IdentityReceiver sender_identity,
                                              velmoranth_core::engine::IdentityReceiver receiver_identity,
                                              velmoranth_core::engine::DiscoverySender sightings) override {
    log_->add("beacons");
    if (beacon_failure) return *beacon_failure;
    std::lock_guard lock(mutex_);
    beacon_port_ = port;
    identity_receivers_ = {std::move(sender_identity), std::move(receiver_identity)};
    sightings_.push_back(std::move(sightings));
    return {};
  }

  velmoranth_core::util::Result<std::shared_ptr<velmoranth_core::engine::MdnsResponder>> start_mdns(
      const velmoranth_core::protocol::DeviceIdentity& identity,
      velmoranth_core::engine::DiscoverySender sightings) override {
    log_->add("mdns");
    if (mdns_failure) return *mdns_failure;
    auto responder = std::make_shared<FakeMdnsResponder>();
    static_cast<void>(responder->register_identity(identity));
    std::lock_guard lock(mutex_);
    sightings_.push_back(std::move(sightings));
    return std::shared_ptr<velmoranth_core::engine::MdnsResponder>(std::move(responder));
  }

  // The sender the first started source was given.
  std::optional<velmoranth_core::engine::DiscoverySender> sightings() const {
    std::lock_guard lock(mutex_);
    if (sightings_.empty()) return std::nullopt;
    return sightings_.front();
  }
  std::optional<std::uint16_t> beacon_port() const {
    std::lock_guard lock(mutex_);
    return beacon_port_;
  }
  std::vector<velmoranth_core::engine::IdentityReceiver> identity_receivers() const {
    std::lock_guard lock(mutex_);
    return identity_receivers_;
  }

 private:
  std::shared_ptr<StartLog> log_;
  mutable std::mutex mutex_;
  std::optional<std::uint16_t> beacon_port_;
  std::vector<velmoranth_core::engine::IdentityReceiver> identity_receivers_;
  std::vector<velmoranth_core::engine::DiscoverySender> sightings_;
};

// Records that the watcher ran, and on which thread name, then returns.
class FakeClipboardWatcher final : public velmoranth_core::engine::ClipboardWatcher {
 public:
  explicit FakeClipboardWatcher(std::shared_ptr<StartLog> log) : log_(std::move(log)) {}

  void take_start_counter(const velmoranth_core::engine::Engine&) override {}
  void clipboard_watch_loop(velmoranth_core::engine::Engine) override {
    std::string name;
#ifndef _WIN32
    char buffer[16] = {};
    if (::pthread_getname_np(::pthread_self(), buffer, sizeof buffer) == 0) name = buffer;
#endif
    log_->add("clipboard-watch");
    {
      std::lock_guard lock(mutex_);
      thread_name_ = std::move(name);
    }
    ran_.notify_all();
  }
  // Its loop has returned already.
  void stop_watching() override {}

  // The thread's name once the watcher ran; a limit long past any real start is only a safety net.
  std::optional<std::string> wait_until_ran(std::chrono::seconds limit = hang_limit) {
    std::unique_lock lock(mutex_);
    if (!ran_.wait_for(lock, limit, [&] { return thread_name_.has_value(); })) return std::nullopt;
    return thread_name_;
  }

 private:
  std::shared_ptr<StartLog> log_;
  std::mutex mutex_;
  std::condition_variable ran_;
  std::optional<std::string> thread_name_;
};

}  // namespace velmoranth_test
