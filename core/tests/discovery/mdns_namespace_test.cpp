/*
 * Runs our mDNS responder and browser across the link between two network namespaces, against
 * python3-zeroconf and against a second instance of themselves. start_ours starts a source inside
 * one namespace and hands back its responder with the receiving end of a bounded channel.
 * sighting_of then pulls sightings from that channel until the wanted id turns up, and notes the
 * ids it passes over. expect_both_ways checks both directions with zeroconf, so the test with a
 * neighbour on our side differs only in what it starts first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/mdns_browse.hpp"
#include "engine/services.hpp"
#include "runtime/channel.hpp"
#include "runtime/race.hpp"
#include "runtime/runtime.hpp"
#include "support/scratch_folder.hpp"
#include "util/json.hpp"
#include "zeroconf_peer.hpp"

namespace {

namespace vm = velmoranth_core;
using namespace std::chrono_literals;
using velmoranth_test::ChildProcess;
using velmoranth_test::NamespacePair;
using vm::engine::DiscoveredPeer;
using vm::protocol::DeviceIdentity;

// Our multicast DNS source in one namespace: its responder and the sightings of its browse thread.
struct OurSource {
  // Null when start_mdns failed, which start_ours records as a test failure without ending the
  // test.
  std::shared_ptr<vm::engine::MdnsResponder> responder;
  std::optional<vm::runtime::Receiver<DiscoveredPeer>> sightings;

  // The next sighting of `id`; the limit only keeps a broken test from hanging. Others are skipped.
  std::optional<DiscoveredPeer> sighting_of(const std::string& id, std::chrono::seconds limit = 20s) {
    // Waits in slices of 200 ms, so the deadline is looked at again even when nothing arrives.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto next =
          runtime.block_on(vm::runtime::within(vm::runtime::system_clock(), 200ms, sightings->recv()));
      if (next && *next && (*next)->id == id) return **next;
      // A skipped sighting is used up: a later call for its id has to wait for a new one.
      if (next && *next) seen.push_back((*next)->id);
    }
    return std::nullopt;
  }

  // sighting_of blocks the test's thread on this runtime. It is declared after the receiver, so it
  // is destroyed before it.
  vm::runtime::Runtime runtime;
  std::vector<std::string> seen;  // ids of the other sightings skipped on the way
};

std::unique_ptr<OurSource> start_ours(NamespacePair& pair, const std::string& name_space,
                                      const DeviceIdentity& identity) {
  // Sockets and threads keep the network namespace of the thread that makes them, so the source
  // can be used from the test's own thread afterwards.
  return pair.run_in(name_space, [&] {
    auto source = std::make_unique<OurSource>();
    auto channel = vm::runtime::make_bounded_channel<DiscoveredPeer>(256);
    auto responder = vm::discovery::start_mdns(identity, std::move(channel.first), {});
    // An ASSERT would not compile here, because it returns nothing from a lambda that has a
    // result.
    EXPECT_TRUE(responder) << responder.error().full();
    if (responder) source->responder = std::move(responder).value();
    source->sightings.emplace(std::move(channel.second));
    return source;
  });
}

DeviceIdentity identity_of(std::string id, std::string name, std::optional<std::string> os = "Windows 11") {
  return DeviceIdentity{std::move(id), std::move(name), "windows", 42901, std::move(os)};
}

class MdnsNamespaces : public velmoranth_test::NamespaceTest {
 protected:
  std::vector<std::string> zeroconf(const std::string& name_space, std::vector<std::string> arguments) {
    return velmoranth_test::zeroconf_command(folder.path(), name_space, std::move(arguments));
  }

  // zeroconf in the second namespace resolves our service in the first, and our browser there turns the
  // service zeroconf registers into a sighting.
  void expect_both_ways() {
    const DeviceIdentity ours = identity_of("1234abcd-0000-4000-8000-000000000001", "Desk");
    auto source = start_ours(*pair, pair->first, ours);
    // Registered for 60 s, more than the resolver's 20 s and the 20 s limit of sighting_of
    // together. Its line is awaited so that the registration is done before the search starts.
    ChildProcess registered(
        zeroconf(pair->second, {"register", NamespacePair::second_address, "60", "zc-peer", "4242"}));
    ASSERT_EQ(registered.line(), "registered");
    ChildProcess resolver(zeroconf(pair->second, {"resolve", NamespacePair::second_address, "20"}));

    // A parsed value reads its line in place, so the line it came from is kept.
    std::string found_line;
    // The resolver may print zeroconf's own service as well, so lines are read until ours comes.
    // The loop also ends when the resolver exits or prints nothing for 20 s.
    while (auto line = resolver.line()) {
      auto value = vm::util::json::parse(*line);
      ASSERT_TRUE(value) << *line;
      if (value->find("name")->text() == "1234abcd-0000-4000-8000-000000000001._velmoranth._tcp.local.") {
        found_line = std::move(*line);
        break;
      }
    }
    ASSERT_FALSE(found_line.empty()) << "zeroconf never resolved our service";
    const auto found = vm::util::json::parse(found_line);
    ASSERT_TRUE(found) << found_line;
    EXPECT_EQ(found->find("server")->text(), "velmoranth-1234abcd.local.");
    EXPECT_EQ(found->find("port")->text(), "42901");
    // Loopback is up in the namespace too, so a single address shows that only the one on the link
    // was announced.
    ASSERT_EQ(found->find("addresses")->items().size(), 1u);
    EXPECT_EQ(found->find("addresses")->items().begin()->text(), NamespacePair::first_address);
    std::vector<std::string> txt;
    for (const auto& pair_value : found->find("txt")->items()) {
      std::string line;
      // The script splits each TXT string at its first `=`; this joins the halves again, so `v`
      // and `1` become `v=1`.
      for (const auto& part : pair_value.items()) line += (line.empty() ? "" : "=") + part.text();
      txt.push_back(line);
    }
    EXPECT_EQ(txt, (std::vector<std::string>{"id=1234abcd-0000-4000-8000-000000000001", "name=Desk",
                                             "platform=windows", "v=1", "os=Windows 11"}));

    auto seen = source->sighting_of("zc-peer");
    ASSERT_TRUE(seen) << "our browser never turned zeroconf's service into a sighting";
    EXPECT_EQ(*seen, (DiscoveredPeer{"zc-peer", "Zeroconf peer", "linux", "Debian 12", 4242,
                                     asio::ip::make_address(NamespacePair::second_address)}));
  }

  velmoranth_test::ScratchFolder folder;
};

TEST_F(MdnsNamespaces, ZeroconfAndOurSourceFindEachOther) { expect_both_ways(); }

// Our source starts while the neighbour already listens for multicast DNS in the same namespace,
// so it must be able to share the port.
TEST_F(MdnsNamespaces, ZeroconfAndOurSourceFindEachOtherWhileZeroconfSharesOurPort) {
  ChildProcess neighbour(
      zeroconf(pair->first, {"register", NamespacePair::first_address, "60", "zc-neighbour", "4343"}));
  ASSERT_EQ(neighbour.line(), "registered");
  expect_both_ways();
}

TEST_F(MdnsNamespaces, TwoOfOurSourcesFindEachOtherAndFollowARename) {
  const DeviceIdentity a = identity_of("aaaaaaaa-0000-4000-8000-000000000001", "A");
  const DeviceIdentity b = identity_of("bbbbbbbb-0000-4000-8000-000000000002", "B", std::nullopt);
  auto first = start_ours(*pair, pair->first, a);
  auto second = start_ours(*pair, pair->second, b);

  auto b_seen = first->sighting_of(b.id);
  ASSERT_TRUE(b_seen);
  // B has no os, yet its sighting holds an empty string: the TXT record still carries `os=`.
  EXPECT_EQ(*b_seen, (DiscoveredPeer{b.id, "B", "windows", "", 42901,
                                     asio::ip::make_address(NamespacePair::second_address)}));
  auto a_seen = second->sighting_of(a.id);
  ASSERT_TRUE(a_seen);
  EXPECT_EQ(a_seen->name, "A");
  EXPECT_EQ(a_seen->ip, asio::ip::make_address(NamespacePair::first_address));

  auto renamed = a;
  renamed.name = "A renamed";
  // A's first sighting has already been taken from the channel, so the next one under its id is
  // expected to carry the new name.
  ASSERT_TRUE(first->responder->register_identity(renamed));
  auto after = second->sighting_of(a.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->name, "A renamed");

  // Each browser also sees its own service, and drops it.
  for (const auto& id : first->seen) EXPECT_NE(id, a.id);
  for (const auto& id : second->seen) EXPECT_NE(id, b.id);
}

}  // namespace
