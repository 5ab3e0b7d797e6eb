/*
 * Checks how the multicast DNS browse cache turns single records into resolved services, and how
 * it forgets them. The cache is told the time with each call, so the tests walk through lifetimes
 * by adding to a fixed start, without waiting. A service resolves once its pointer, SRV, TXT and
 * address records are all present: the pointer names the instance, the SRV names the host, and the
 * address belongs to that host. The helpers derive the names from one short id, so records made
 * for the same id fit together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "discovery/mdns_cache.hpp"

namespace {

namespace vm = velmoranth_core;
namespace dns = vm::discovery::dns;
using namespace std::chrono_literals;
using vm::discovery::BrowseCache;
using vm::discovery::CacheLimits;

constexpr const char* kType = "_velmoranth._tcp.local.";
const BrowseCache::Instant kStart{std::chrono::hours(1)};

std::string instance_name(const std::string& id) { return id + "._velmoranth._tcp.local."; }
std::string host_name(const std::string& id) { return "host-" + id + ".local."; }

// The pointer is the one record here that never asks for a flush, since several devices answer
// under the same type name. Its long lifetime of 4500 s is shared by the TXT, while SRV and
// address last 120 s.
dns::Record pointer(const std::string& id, std::uint32_t ttl = 4500) {
  return {kType, dns::PTR, false, ttl, dns::PtrData{instance_name(id)}};
}
dns::Record srv(const std::string& id, std::uint16_t port = 42901, std::uint32_t ttl = 120) {
  return {instance_name(id), dns::SRV, true, ttl, dns::Srv{0, 0, port, host_name(id)}};
}
dns::Record txt(const std::string& id, std::vector<std::string> strings, std::uint32_t ttl = 4500) {
  return {instance_name(id), dns::TXT, true, ttl, dns::TxtData{std::move(strings)}};
}
dns::Record address(const std::string& id, std::uint32_t ip, bool flush = true, std::uint32_t ttl = 120) {
  return {host_name(id), dns::A, flush, ttl, dns::Ipv4Data{ip}};
}

dns::Message response(std::vector<dns::Record> answers, std::vector<dns::Record> additionals = {}) {
  dns::Message message;
  message.flags = dns::flags_response;
  message.answers = std::move(answers);
  message.additionals = std::move(additionals);
  return message;
}

// The pointer is the answer and the rest ride along as additionals, so one message is enough to
// resolve the service.
dns::Message full_service(const std::string& id, std::vector<std::string> properties, std::uint32_t ip) {
  return response({pointer(id)}, {srv(id), txt(id, std::move(properties)), address(id, ip)});
}

TEST(BrowseCache, ResolvesOnceEveryRecordIsThereAndAgainWhenTheTxtChanges) {
  BrowseCache cache(kType, {});
  auto resolved = cache.add(full_service("a", {"id=a", "name=Desk", "flag"}, 0x0AE71A02), kStart);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].instance, instance_name("a"));
  EXPECT_EQ(resolved[0].host, host_name("a"));
  EXPECT_EQ(resolved[0].port, 42901);
  EXPECT_EQ(resolved[0].addresses, std::vector<asio::ip::address>{asio::ip::make_address("10.231.26.2")});
  // The order of the TXT strings is kept, and one without "=" has no value, which differs from an
  // empty one.
  EXPECT_EQ(resolved[0].txt, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                                 {"id", "a"}, {"name", "Desk"}, {"flag", std::nullopt}}));

  // The same announcement again changes nothing; a new name gives a fresh event.
  EXPECT_TRUE(cache.add(full_service("a", {"id=a", "name=Desk", "flag"}, 0x0AE71A02), kStart + 1s).empty());
  auto renamed = cache.add(response({txt("a", {"id=a", "name=Renamed"})}), kStart + 2s);
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0].txt[1].second, "Renamed");
}

TEST(BrowseCache, PiecesArrivingApartResolveWhenTheLastOneComesAndAskForWhatIsMissing) {
  BrowseCache cache(kType, {});
  EXPECT_TRUE(cache.add(response({pointer("b")}), kStart).empty());
  // No address is asked for yet, because the host's name is known only from the SRV.
  EXPECT_EQ(cache.missing(kStart), (std::vector<dns::Question>{{instance_name("b"), dns::SRV, false},
                                                               {instance_name("b"), dns::TXT, false}}));
  EXPECT_TRUE(cache.missing(kStart + 500ms).empty()) << "asked at most once a second";
  // Records of an instance no pointer named are not kept.
  EXPECT_TRUE(cache.add(response({srv("stranger"), txt("stranger", {"id=s"})}), kStart).empty());
  EXPECT_TRUE(cache.add(response({srv("b"), txt("b", {"id=b"})}), kStart + 1s).empty());
  // The SRV has now named the host, so its address is the single piece left to ask for.
  EXPECT_EQ(cache.missing(kStart + 1s), (std::vector<dns::Question>{{host_name("b"), dns::A, false}}));
  EXPECT_EQ(cache.add(response({address("b", 0x0AE71A03)}), kStart + 2s).size(), 1u);
  // The stranger's records came before this and left no trace in the count.
  EXPECT_EQ(cache.instance_count(), 1u);
  EXPECT_EQ(cache.host_count(), 1u);
}

TEST(BrowseCache, GoodbyesAndLifetimesRemoveRecordsAndAReturnResolvesAfresh) {
  BrowseCache cache(kType, {});
  ASSERT_EQ(cache.add(full_service("c", {"id=c"}, 0x0AE71A04), kStart).size(), 1u);
  // SRV and address last 120 s: still there at 119 s, gone at 120 s.
  cache.expire(kStart + 119s);
  EXPECT_EQ(cache.address_count(host_name("c")), 1u);
  cache.expire(kStart + 120s);
  EXPECT_EQ(cache.address_count(host_name("c")), 0u);
  EXPECT_EQ(cache.host_count(), 0u) << "the SRV naming the host ran out too";
  // The pointer and the TXT live for 4500 s and are still cached, so the two returning records
  // complete the service.
  EXPECT_EQ(cache.add(response({srv("c")}, {address("c", 0x0AE71A04)}), kStart + 121s).size(), 1u)
      << "resolved again";

  // A lifetime of 0 is a goodbye. It works within this call, without waiting for expire, and takes
  // the instance and its host along.
  EXPECT_TRUE(cache.add(response({pointer("c", 0)}), kStart + 122s).empty());
  EXPECT_EQ(cache.instance_count(), 0u);
  EXPECT_EQ(cache.host_count(), 0u);
}

TEST(BrowseCache, AFlushingAddressReplacesTheHostsOlderAddresses) {
  BrowseCache cache(kType, {});
  ASSERT_EQ(cache.add(full_service("d", {"id=d"}, 0x0AE71A05), kStart).size(), 1u);
  // Within a second both stay (they are one announcement); later the flush drops the old one.
  cache.add(response({address("d", 0x0AE71A06)}), kStart + 500ms);
  EXPECT_EQ(cache.address_count(host_name("d")), 2u);
  // The older addresses are 3 s and 2.5 s old by now, both past the one-second grace, so the flush
  // leaves only the new one.
  auto moved = cache.add(response({address("d", 0x0AE71A07)}), kStart + 3s);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].addresses, std::vector<asio::ip::address>{asio::ip::make_address("10.231.26.7")});
}

TEST(BrowseCache, AFloodOfServicesAndAddressesStaysWithinTheLimitsOldestOut) {
  BrowseCache cache(kType, CacheLimits{.instances = 256, .addressesPerHost = 16});
  // The services arrive 1 ms apart, so their age follows their number and all are less than a
  // second old at the checks.
  for (int i = 0; i < 1000; ++i) {
    const std::string id = "flood-" + std::to_string(i);
    cache.add(full_service(id, {"id=" + id}, 0x0A000000u + static_cast<std::uint32_t>(i)), kStart + i * 1ms);
  }
  EXPECT_EQ(cache.instance_count(), 256u);
  EXPECT_LE(cache.host_count(), 256u);
  EXPECT_EQ(cache.known_answers(kStart + 1s).size(), 256u);
  // Of 1000 services the newest 256 remain, so the oldest one kept is number 1000 - 256 = 744.
  EXPECT_EQ(cache.known_answers(kStart + 1s).front().data,
            dns::RecordData(dns::PtrData{instance_name("flood-744")}));

  std::vector<dns::Record> many;
  // Sent without the flush mark, so the addresses would pile up to 41 if the limit of 16 did not
  // hold. The newest service is used because it is sure to be still cached.
  for (std::uint32_t i = 0; i < 40; ++i) many.push_back(address("flood-999", 0x0B000000u + i, false));
  cache.add(response(many), kStart + 2s);
  EXPECT_EQ(cache.address_count(host_name("flood-999")), 16u);
}

TEST(BrowseCache, KnownAnswersAreThePointersWithMoreThanHalfTheirLifetimeLeft) {
  BrowseCache cache(kType, {});
  cache.add(response({pointer("e", 100)}), kStart);
  ASSERT_EQ(cache.known_answers(kStart + 49s).size(), 1u);
  // The answer carries the lifetime that is left, 100 - 49 = 51 s, and not the original one. At 50
  // s exactly half is left, which is no longer enough.
  EXPECT_EQ(cache.known_answers(kStart + 49s)[0].ttl, 51u);
  EXPECT_TRUE(cache.known_answers(kStart + 50s).empty());
}

}  // namespace
