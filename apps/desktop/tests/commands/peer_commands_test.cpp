/*
 * Checks connecting to a typed address and unpairing a device, with a fake network and a fake name
 * resolver in place of real ones. An address goes through the resolver to a probe, and the hello
 * that comes back becomes the reply. Each test sets the fake's answer first, then calls the
 * command and looks at which probes or requests went out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/commands_fixture.hpp"
#include "engine/devices/device_table.hpp"
#include "platform/fake/name_resolver.hpp"

namespace velmoranth_test {
namespace {

namespace vm = velmoranth_core;

class PeerCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    auto peer = paired_peer("peer-1", "Laptop");
    peer.lastIp = "192.168.0.20";
    peer.lastPort = 42901;
    prepare({peer});
    resolver->answer("studio", std::vector{vm::platform::fake::resolved_v4(10, 0, 0, 7)});
    // The same resolver object is given to the context, so the command gets the answer set just
    // above.
    context.resolver = resolver;
  }

  std::shared_ptr<vm::platform::fake::FakeNameResolver> resolver =
      std::make_shared<vm::platform::fake::FakeNameResolver>();
};

TEST_F(PeerCommands, ConnectAddressAnswersWithTheHelloIdentityOrTheFailureText) {
  harness.network->probe_answer = [](const asio::ip::tcp::endpoint&) -> vm::util::Result<vm::protocol::Plain::Hello> {
    return vm::protocol::Plain::Hello{.v = 1, .id = "peer-9", .name = "Studio", .platform = "linux", .port = 42950,
                                      .os = std::nullopt, .caps = {}};
  };
  // Four fields of the hello reach the page; its version, os and caps are left out.
  EXPECT_EQ(answer("connect_address", R"({"address":"studio"})"),
            success(R"({"id":"peer-9","name":"Studio","platform":"linux","port":42950})"));
  EXPECT_EQ(harness.network->probes().back(), asio::ip::tcp::endpoint(asio::ip::make_address("10.0.0.7"), 42901));
  // A port has 16 bits and ends at 65535, so 70000 is refused.
  EXPECT_EQ(answer("connect_address", R"({"address":"host:70000"})"), failure("invalid port value"));
  EXPECT_EQ(answer("connect_address", "{}"),
            failure("invalid args `address` for command `connect_address`: command connect_address missing "
                    "required key address"));
}

TEST_F(PeerCommands, UnpairAnswersNullWhateverThePeerSays) {
  // The request to the peer times out, which must stop neither the removal here nor the reply.
  harness.network->request_answer = [](const auto&) {
    return vm::util::Status(vm::util::Error::transport(vm::util::ErrorKind::TimedOut, "연결 시간 초과"));
  };
  EXPECT_EQ(answer("unpair", R"({"deviceId":"peer-1"})"), success("null"));
  EXPECT_EQ(harness.network->requests().size(), 1u);
  EXPECT_FALSE(engine->with_state(
      [](const vm::engine::EngineState& state) { return vm::engine::is_paired(state, "peer-1"); }));
  // The peer is gone by now, so nobody is asked again and the count of requests stays at 1.
  EXPECT_EQ(answer("unpair", R"({"deviceId":"peer-1"})"), success("null"));
  EXPECT_EQ(harness.network->requests().size(), 1u);
}

}  // namespace
}  // namespace velmoranth_test
