/*
 * Tests how the engine turns text typed by the user into a device in its table. The fixture
 * prepares an engine on a fake network and gives a fake resolver its answers, and a test then runs
 * connect_address to its end and looks at the endpoints probed, the names looked up or the device
 * rows. What the probed device replies comes from harness.network->probe_answer, so a test that
 * needs another reply must assign it before it connects. The tests cover the reading of the text,
 * the row a good reply leaves, and the outcomes that leave the table alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/connect_address.hpp"
#include "engine/identity.hpp"
#include "platform/fake/name_resolver.hpp"
#include "support/engine_harness.hpp"

namespace {

namespace vm = velmoranth_core;
using Endpoint = asio::ip::tcp::endpoint;
using vm::platform::fake::FakeNameResolver;
using vm::platform::fake::resolved_v4;
using vm::platform::fake::resolved_v6;
using velmoranth_test::EngineHarness;

// The port 42950 differs from the ports the tests type and from the default 42901, so an announced
// port can be told from a probed one.
vm::protocol::Plain::Hello hello_of(std::string id) {
  return vm::protocol::Plain::Hello{.v = 1,
                                    .id = std::move(id),
                                    .name = "Studio",
                                    .platform = "macos",
                                    .port = 42950,
                                    .os = "macOS 14",
                                    .caps = {"resume", "history"}};
}

Endpoint endpoint(const char* address, std::uint16_t port) { return Endpoint(asio::ip::make_address(address), port); }

class ConnectAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prepared = harness.prepare();
    ASSERT_TRUE(prepared) << prepared.error().full();
    engine.emplace(std::move(prepared).value());
    const std::array<std::uint8_t, 16> v6_bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    resolver->answer("desk", std::vector{resolved_v6(v6_bytes), resolved_v4(10, 0, 0, 7), resolved_v4(10, 0, 0, 8)});
    resolver->answer("v6only", std::vector{resolved_v6(v6_bytes)});
    resolver->answer("broken", vm::util::Error(vm::util::ErrorKind::Other, "Temporary failure in name resolution"));
    harness.network->probe_answer = [](const Endpoint&) -> vm::util::Result<vm::protocol::Plain::Hello> {
      return hello_of("peer-9");
    };
  }

  // Blocks until the whole operation has ended, so the probes, the lookups and the table can be
  // read right after it returns.
  vm::util::Result<vm::protocol::DeviceIdentity> connect(std::string typed) {
    return harness.runtime.block_on(vm::engine::connect_address(*engine, resolver, std::move(typed)));
  }

  // Copies the row out under with_state, so the result does not change with the table. An unknown
  // id gives nothing.
  std::optional<vm::engine::DeviceState> row(const std::string& id) const {
    return engine->with_state([&](const vm::engine::EngineState& state) -> std::optional<vm::engine::DeviceState> {
      const auto found = state.devices.find(id);
      if (found == state.devices.end()) return std::nullopt;
      return found->second;
    });
  }

  EngineHarness harness;
  std::optional<vm::engine::Engine> engine;
  std::shared_ptr<FakeNameResolver> resolver = std::make_shared<FakeNameResolver>();
};

TEST_F(ConnectAddress, ProbesTheAddressTheTextNames) {
  // to_v6 returns a copy, so the scope is set on that copy and the address then put back into the
  // endpoint.
  Endpoint zoned = endpoint("fe80::1", 42901);
  auto zoned_v6 = zoned.address().to_v6();
  zoned_v6.scope_id(1);
  zoned.address(zoned_v6);
  struct Case {
    const char* typed;
    std::optional<Endpoint> probed;
    const char* error;
    std::vector<FakeNameResolver::Lookup> lookups;
  };
  // Text that is an address as a whole is taken as one, so "::1:80" is probed on the default port
  // 42901, not as "::1" on port 80. Other text splits at its last colon: "fe80::1%1" gives the
  // port "1%1" and fails before any lookup, while "[fe80::1" gives the host "[fe80:" and port 1,
  // which goes to the resolver and is not found there.
  const std::vector<Case> cases{
      {"192.168.0.10", endpoint("192.168.0.10", 42901), nullptr, {}},
      {" \t192.168.0.10:5000\u3000", endpoint("192.168.0.10", 5000), nullptr, {}},
      {"fe80::1", endpoint("fe80::1", 42901), nullptr, {}},
      {"[fe80::1%1]:42901", zoned, nullptr, {}},
      {"::1:80", endpoint("::1:80", 42901), nullptr, {}},
      {"desk", endpoint("10.0.0.7", 42901), nullptr, {{"desk", 42901}}},
      {"desk:5000", endpoint("10.0.0.7", 5000), nullptr, {{"desk", 5000}}},
      {"v6only", std::nullopt, "주소를 찾을 수 없습니다", {{"v6only", 42901}}},
      {"broken:80", std::nullopt, "Temporary failure in name resolution", {{"broken", 80}}},
      {"", std::nullopt, "주소를 찾을 수 없습니다", {}},
      {"   ", std::nullopt, "주소를 찾을 수 없습니다", {}},
      {"1.2.3.4:", std::nullopt, "invalid port value", {}},
      {"host:99999", std::nullopt, "invalid port value", {}},
      {"host:+80", std::nullopt, "invalid port value", {}},
      {"fe80::1%1", std::nullopt, "invalid port value", {}},
      {"[fe80::1", std::nullopt, "Name or service not known", {{"[fe80:", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The network and the resolver keep their records from one case to the next, so each case
    // compares only what came after these counts.
    const auto probes_before = harness.network->probes().size();
    const auto lookups_before = resolver->lookups().size();
    const auto answer = connect(c.typed);
    const auto probes = harness.network->probes();
    const auto lookups = resolver->lookups();
    EXPECT_EQ(std::vector(lookups.begin() + static_cast<std::ptrdiff_t>(lookups_before), lookups.end()), c.lookups);
    if (c.probed) {
      ASSERT_TRUE(answer) << answer.error().full();
      ASSERT_EQ(probes.size(), probes_before + 1);
      EXPECT_EQ(probes.back(), *c.probed);
      // to_v6 throws on an IPv4 address, so such an address stands here as scope 0.
      EXPECT_EQ(probes.back().address().is_v6() ? probes.back().address().to_v6().scope_id() : 0u,
                c.probed->address().is_v6() ? c.probed->address().to_v6().scope_id() : 0u);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().outer(), c.error);
      EXPECT_EQ(probes.size(), probes_before) << "nothing probed";
    }
  }
}

TEST_F(ConnectAddress, RecordsTheDeviceWithItsHelloPortTheManualFlagAndItsCaps) {
  const auto answer = connect("192.168.0.10:5000");
  ASSERT_TRUE(answer) << answer.error().full();
  EXPECT_EQ(*answer, (vm::protocol::DeviceIdentity{
                         .id = "peer-9", .name = "Studio", .platform = "macos", .port = 42950, .os = "macOS 14"}));
  const auto device = row("peer-9");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->address, asio::ip::make_address("192.168.0.10"));
  EXPECT_EQ(device->port, 42950) << "the port the device announces, not the one typed";
  EXPECT_TRUE(device->manual);
  EXPECT_TRUE(device->lastSeen);
  EXPECT_EQ(device->caps, (std::vector<std::string>{"resume", "history"}));
}

TEST_F(ConnectAddress, AFailedProbeOrThisDeviceItselfLeavesTheTableAsItWas) {
  // A copy of the whole table, so the comparison at the end catches a changed row as well as an
  // added one.
  const auto before = engine->with_state([](const vm::engine::EngineState& state) { return state.devices; });
  harness.network->probe_answer = [](const Endpoint&) -> vm::util::Result<vm::protocol::Plain::Hello> {
    return vm::util::Error(vm::util::ErrorKind::InvalidData, "잘못된 응답");
  };
  const auto refused = connect("192.168.0.10");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), "잘못된 응답");

  // A hello carrying the engine's own id plays the part of a typed address that leads back to this
  // device. The call still succeeds; only the row is left out.
  const std::string own_id = vm::engine::local_identity(*engine).id;
  harness.network->probe_answer = [own_id](const Endpoint&) -> vm::util::Result<vm::protocol::Plain::Hello> {
    return hello_of(own_id);
  };
  const auto itself = connect("127.0.0.1");
  ASSERT_TRUE(itself) << itself.error().full();
  EXPECT_EQ(itself->id, own_id) << "the reply is the hello's identity";
  EXPECT_EQ(engine->with_state([](const vm::engine::EngineState& state) { return state.devices; }), before);
}

}  // namespace
