/*
 * Checks that the wrapper made by catch_network_exceptions turns an exception from the wrapped
 * layer into a failed result that counts as a transport error and carries just the exception's
 * text. Two sources of exceptions are run through the same three calls: the harness's network,
 * which is given an exception to throw, and a local layer that throws before any awaitable exists.
 * Afterwards the exception is cleared and the same network is wrapped again, to show that its own
 * answers, good or bad, come through as they are.
 */
#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/network_seam.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using velmoranth_test::EngineHarness;
using vm::engine::PeerNetwork;

// A layer whose calls throw before they return an awaitable, as a plain function that fails early would.
class ThrowingAtTheCall final : public PeerNetwork {
 public:
  // The co_return makes this body a coroutine that ends at once. No test here calls it.
  asio::awaitable<void> accept_loop(vm::engine::Engine, asio::ip::tcp::acceptor) override { co_return; }
  // No co_await or co_return appears in the body, so this is a plain function and the throw
  // happens at the call, not when the awaitable runs. A wrapper that guards just the co_await but
  // makes the call outside its try block would miss it.
  asio::awaitable<vm::util::Result<vm::protocol::Plain::Hello>> probe_peer(vm::engine::Engine,
                                                                           asio::ip::tcp::endpoint) override {
    throw std::runtime_error("no route");
  }
  asio::awaitable<vm::util::Status> send_entry_to_peer(vm::engine::Engine, vm::engine::PeerTarget,
                                                       vm::store::HistoryEntry, bool) override {
    throw std::runtime_error("no route");
  }
  asio::awaitable<vm::util::Status> secure_request(vm::engine::Engine, vm::engine::PeerTarget,
                                                   vm::protocol::SecureMsg) override {
    throw std::runtime_error("no route");
  }
};

TEST(NetworkSeam, AnExceptionFromAnyCallComesBackAsATransportFailureOfThatCall) {
  EngineHarness harness;
  auto engine = harness.prepare();
  ASSERT_TRUE(engine) << engine.error().full();
  // The expected text is taken from what(), because the wording after "read" comes from the
  // standard library and the system.
  const std::system_error reset(std::make_error_code(std::errc::connection_reset), "read");
  harness.network->thrown = std::make_exception_ptr(reset);
  struct Case {
    const char* name;
    std::shared_ptr<PeerNetwork> layer;
    std::string text;
  };
  const Case cases[] = {
      {"thrown while the call runs", harness.network, reset.what()},
      {"thrown by the call itself", std::make_shared<ThrowingAtTheCall>(), "no route"},
  };
  const asio::ip::tcp::endpoint address(asio::ip::make_address("127.0.0.1"), 42901);
  const vm::engine::PeerTarget target{.peer = velmoranth_test::paired_peer("p1"), .addr = address};
  const vm::protocol::SecureMsg message{vm::protocol::SecureMsg::History{}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto network = vm::engine::catch_network_exceptions(c.layer);
    // full() is compared as a whole, so a prefix added by the wrapper would fail here.
    // is_transport() must hold for the std::runtime_error as well, which carries no error code to
    // judge by.
    const auto check = [&](const vm::util::Error& error) {
      EXPECT_EQ(error.full(), c.text);
      EXPECT_TRUE(error.is_transport());
    };

    const auto probed = harness.runtime.block_on(network->probe_peer(*engine, address));
    ASSERT_FALSE(probed);
    check(probed.error());
    const auto sent = harness.runtime.block_on(
        network->send_entry_to_peer(*engine, target, vm::store::HistoryEntry{}, true));
    ASSERT_FALSE(sent);
    check(sent.error());
    const auto asked = harness.runtime.block_on(network->secure_request(*engine, target, message));
    ASSERT_FALSE(asked);
    check(asked.error());
  }
  // What the layer answers itself passes through unchanged.
  harness.network->thrown = nullptr;
  const auto network = vm::engine::catch_network_exceptions(harness.network);
  EXPECT_TRUE(harness.runtime.block_on(network->secure_request(*engine, target, message)));
  // With no exception set, this failure is an ordinary error result of the wrapped network, and
  // its text must arrive with nothing added.
  const auto refused = harness.runtime.block_on(network->probe_peer(*engine, address));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "connection refused");
}

}  // namespace
