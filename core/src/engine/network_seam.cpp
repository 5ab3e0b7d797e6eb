/*
 * Wraps a peer network so that exceptions from its probe, send and secure-request calls come back
 * as error values. Each of those overrides packs its arguments and a share of the inner network
 * into a callable and gives it to call_catching, which makes and awaits the real call inside one
 * try block. The accept loop goes straight to the inner network.
 */
#include "engine/network_seam.hpp"

#include <exception>
#include <utility>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

namespace {

// Makes the call inside the try block, since making it may throw too, and binds it to a local before the
// await: g++ 12 destroys temporaries inside a co_await expression twice.
template <typename R, typename MakeCall>
asio::awaitable<R> call_catching(MakeCall make_call) {
  // The callable is a by-value parameter, so it lives in the coroutine frame: an asio awaitable
  // starts suspended, and this body runs only after the override that built the callable has
  // returned.
  try {
    auto call = make_call();
    co_return co_await std::move(call);
  } catch (...) {
    // A handler may co_return but not co_await, so the error is built here without suspending.
    co_return util::Error::from_exception(std::current_exception()).mark_transport();
  }
}

class ExceptionCatchingNetwork final : public PeerNetwork {
 public:
  explicit ExceptionCatchingNetwork(std::shared_ptr<PeerNetwork> inner) : inner_(std::move(inner)) {}

  asio::awaitable<void> accept_loop(Engine engine, asio::ip::tcp::acceptor listener) override {
    return inner_->accept_loop(std::move(engine), std::move(listener));
  }

  asio::awaitable<util::Result<protocol::Plain::Hello>> probe_peer(Engine engine,
                                                                   asio::ip::tcp::endpoint address) override {
    // Copying inner_ into the callable keeps the network alive through the call, even if this
    // wrapper is destroyed first.
    return call_catching<util::Result<protocol::Plain::Hello>>(
        [inner = inner_, engine = std::move(engine), address]() mutable {
          return inner->probe_peer(std::move(engine), address);
        });
  }

  asio::awaitable<util::Status> send_entry_to_peer(Engine engine, PeerTarget target,
                                                   store::HistoryEntry entry, bool backlog) override {
    // The callable moves its captures on into the real call, hence mutable; it can be run only
    // once, which is all call_catching does.
    return call_catching<util::Status>([inner = inner_, engine = std::move(engine),
                                        target = std::move(target), entry = std::move(entry),
                                        backlog]() mutable {
      return inner->send_entry_to_peer(std::move(engine), std::move(target), std::move(entry), backlog);
    });
  }

  asio::awaitable<util::Status> secure_request(Engine engine, PeerTarget target,
                                               protocol::SecureMsg message) override {
    return call_catching<util::Status>([inner = inner_, engine = std::move(engine),
                                        target = std::move(target), message = std::move(message)]() mutable {
      return inner->secure_request(std::move(engine), std::move(target), std::move(message));
    });
  }

 private:
  std::shared_ptr<PeerNetwork> inner_;
};

}  // namespace

std::shared_ptr<PeerNetwork> catch_network_exceptions(std::shared_ptr<PeerNetwork> network) {
  return std::make_shared<ExceptionCatchingNetwork>(std::move(network));
}

}  // namespace velmoranth_core::engine
