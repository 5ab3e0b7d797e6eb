/*
 * Checks the rules of mDNS discovery on hand-made input, with no responder or browser running. On
 * the announcing side an identity goes through service_registration to service_records, and that
 * list feeds response_to, which answers queries, and goodbyes, which withdraws outdated records.
 * The tests pick records by position, so they depend on the order service_records gives. On the
 * browsing side choose_address picks one address of a service, and sighting_from_service turns a
 * whole service into a DiscoveredPeer, asking a callback for the local interfaces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/mdns_answers.hpp"
#include "discovery/mdns_service.hpp"

namespace {

namespace vm = velmoranth_core;
namespace dns = vm::discovery::dns;
using vm::discovery::ResolvedService;
using vm::platform::Ipv4Interface;

asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }
vm::platform::Ipv4 ipv4(const char* text) { return asio::ip::make_address_v4(text).to_uint(); }
Ipv4Interface interface_of(const char* address, std::uint8_t prefix) {
  return {ipv4(address), prefix, std::nullopt};
}

TEST(MdnsAddressChoice, PrefersAnAddressInALocalSubnetElseTheFirstUsableOne) {
  struct Case {
    const char* what;
    std::vector<asio::ip::address> candidates;
    std::vector<Ipv4Interface> interfaces;
    // Empty when every candidate has to be refused.
    std::optional<const char*> chosen;
  };
  const std::vector<Case> cases = {
      {"link-local skipped, local subnet wins",
       {ip("169.254.10.20"), ip("192.168.1.7")},
       {interface_of("192.168.1.3", 24)},
       "192.168.1.7"},
      {"no local subnet: the first",
       {ip("10.0.0.5"), ip("192.168.1.7")},
       {interface_of("172.16.0.2", 16)},
       "10.0.0.5"},
      {"a later local one beats an earlier remote one",
       {ip("10.0.0.5"), ip("172.16.3.4")},
       {interface_of("172.16.0.2", 16)},
       "172.16.3.4"},
      {"only IPv6", {ip("fe80::1"), ip("2001:db8::1")}, {interface_of("192.168.1.3", 24)}, std::nullopt},
      {"only loopback", {ip("127.0.0.1")}, {interface_of("192.168.1.3", 24)}, std::nullopt},
      {"only link-local", {ip("169.254.1.1"), ip("169.254.2.2")}, {}, std::nullopt},
      {"prefix 0 never makes a candidate local",
       {ip("10.0.0.5"), ip("192.168.9.9")},
       {interface_of("192.168.1.3", 0)},
       "10.0.0.5"},
      {"prefix 32 makes no neighbour local",
       {ip("192.168.1.4"), ip("10.0.0.5")},
       {interface_of("192.168.1.3", 32), interface_of("10.0.0.1", 8)},
       "10.0.0.5"},
      {"prefix 1 compares the first bit",
       {ip("10.0.0.5"), ip("200.1.1.1")},
       {interface_of("192.168.1.3", 1)},
       "200.1.1.1"},
  };
  for (const auto& row : cases) {
    const auto chosen = vm::discovery::choose_address(row.candidates, row.interfaces);
    if (row.chosen) {
      // An empty choice compares unequal to an address, so a missing result fails the row and is
      // never dereferenced.
      EXPECT_EQ(chosen, asio::ip::make_address_v4(*row.chosen)) << row.what;
    } else {
      EXPECT_FALSE(chosen) << row.what;
    }
  }
}

// What an answer, forged or not, may name: nothing this device cannot connect to as another device.
TEST(MdnsAddressChoice, RefusesAddressesThatNameNoOtherDevice) {
  const struct {
    const char* address;
    bool usable;
  } cases[] = {
      {"0.0.0.0", false},         {"0.255.255.255", false},  {"1.0.0.0", true},
      {"126.255.255.255", true},  {"127.0.0.1", false},      {"127.255.255.254", false},
      {"128.0.0.1", true},        {"169.253.255.255", true}, {"169.254.0.1", false},
      {"169.255.0.1", true},      {"223.255.255.255", true}, {"224.0.0.251", false},
      {"239.255.255.250", false}, {"240.0.0.1", false},      {"254.1.2.3", false},
      {"255.255.255.255", false}, {"192.168.1.3", false},    {"10.0.0.9", false},
      {"192.168.1.4", true},
  };
  // The last three: this device's own addresses are refused, its neighbours' are not.
  const std::vector<Ipv4Interface> own = {interface_of("192.168.1.3", 24), interface_of("10.0.0.9", 8)};
  for (const auto& row : cases) {
    // One candidate at a time, so that a refusal shows as no choice and is not covered by another
    // address.
    const auto chosen = vm::discovery::choose_address({ip(row.address)}, own);
    EXPECT_EQ(chosen.has_value(), row.usable) << row.address;
  }
  // A refused candidate is passed over without ending the search, so the third one is found.
  EXPECT_EQ(vm::discovery::choose_address({ip("192.168.1.3"), ip("0.0.0.0"), ip("192.168.1.4")}, own),
            asio::ip::make_address_v4("192.168.1.4"));
}

// A service that is complete apart from the TXT pairs given. Its address lies outside the refused
// ranges, so the pairs decide the outcome unless a test changes the addresses. A pair without a
// value stands for a key that came alone, which is not the same as an empty value.
ResolvedService resolved(std::vector<std::pair<std::string, std::optional<std::string>>> txt) {
  ResolvedService service;
  service.instance = "peer._velmoranth._tcp.local.";
  service.host = "velmoranth-peer.local.";
  service.port = 42901;
  service.txt = std::move(txt);
  service.addresses = {ip("10.231.26.2")};
  return service;
}

TEST(MdnsSighting, FillsMissingPropertiesWithTheDefaultsAndKeepsAnEmptyLabel) {
  // Counts how often the interfaces are asked for, which shows whether a service was turned down
  // before that step.
  int listed = 0;
  const auto interfaces = [&] {
    ++listed;
    return std::vector<Ipv4Interface>{};
  };
  // `ID` still counts as the id, so keys are matched without regard to case. A missing name or
  // platform gets a default text, while a missing os stays empty.
  auto bare = vm::discovery::sighting_from_service("me", resolved({{"ID", "peer"}}), interfaces);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (vm::engine::DiscoveredPeer{"peer", "Unknown", "unknown", std::nullopt, 42901,
                                               ip("10.231.26.2")}));
  auto full = vm::discovery::sighting_from_service(
      "me", resolved({{"id", "peer"}, {"Name", "책상"}, {"platform", "macos"}, {"os", ""}}), interfaces);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "책상");
  EXPECT_EQ(full->platform, "macos");
  EXPECT_EQ(full->os, std::optional<std::string>(""));
  EXPECT_EQ(listed, 2);

  // The next four services are turned down early: our own id, no id, an id key without a value,
  // and an address in a refused range. None of them may raise `listed`.
  EXPECT_FALSE(vm::discovery::sighting_from_service("me", resolved({{"id", "me"}}), interfaces))
      << "own service";
  EXPECT_FALSE(vm::discovery::sighting_from_service("me", resolved({{"name", "No id"}}), interfaces));
  EXPECT_FALSE(vm::discovery::sighting_from_service("me", resolved({{"id", std::nullopt}}), interfaces));
  auto loopback_only = resolved({{"id", "peer"}});
  loopback_only.addresses = {ip("127.0.0.1")};
  EXPECT_FALSE(vm::discovery::sighting_from_service("me", loopback_only, interfaces));
  EXPECT_EQ(listed, 2) << "the interfaces are listed only for a candidate outside the refused ranges";
  // This refusal does need the interfaces: the same address was accepted above, when the list was
  // empty.
  const auto own_address = [] { return std::vector<Ipv4Interface>{interface_of("10.231.26.2", 24)}; };
  EXPECT_FALSE(vm::discovery::sighting_from_service("me", resolved({{"id", "peer"}}), own_address))
      << "only this device's own address";
}

TEST(MdnsRegistration, AnnouncesTheIdentityUnderItsIdWithTheTxtPropertiesInOrder) {
  const vm::protocol::DeviceIdentity identity{"1234abcd-5678-4000-8000-00000000cafe", "Desk", "windows",
                                              42901, std::nullopt};
  const auto registration = vm::discovery::service_registration(identity);
  // The instance name carries the whole id, the host name just its first eight characters.
  EXPECT_EQ(registration.instance, "1234abcd-5678-4000-8000-00000000cafe._velmoranth._tcp.local.");
  EXPECT_EQ(registration.host, "velmoranth-1234abcd.local.");
  const auto records =
      vm::discovery::service_records(registration, {ipv4("10.231.26.1"), ipv4("192.168.1.3")});
  // Four records do not depend on the addresses, and each address adds one at the end, so two
  // addresses make six.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1].data, dns::RecordData(dns::PtrData{registration.instance}));
  EXPECT_EQ(records[2].data, dns::RecordData(dns::Srv{0, 0, 42901, "velmoranth-1234abcd.local."}));
  EXPECT_EQ(records[3].data, dns::RecordData(dns::TxtData{{"id=1234abcd-5678-4000-8000-00000000cafe",
                                                           "name=Desk", "platform=windows", "v=1", "os="}}));
  EXPECT_EQ(records[5].data, dns::RecordData(dns::Ipv4Data{ipv4("192.168.1.3")}));

  // A long name is cut to what one TXT string holds, never inside a character.
  auto long_name = identity;
  long_name.name.clear();
  for (int i = 0; i < 100; ++i) long_name.name += "책";
  // Copied out, because the list of records is a temporary that ends with this statement.
  const auto txt = std::get<dns::TxtData>(
      vm::discovery::service_records(vm::discovery::service_registration(long_name), {})[3].data);
  // The character takes three bytes in UTF-8, so the name has 300. A TXT string holds 255 bytes
  // and `name=` uses 5, which leaves 250: 83 characters fill 249, and an 84th would need 252.
  EXPECT_EQ(txt.strings[1].size(), 5u + 83 * 3);
}

TEST(MdnsAnswers, AnswerWhatIsAskedWithTheRecordsThatGoWithItAndLeaveOutKnownAnswers) {
  const vm::protocol::DeviceIdentity identity{"peer-id", "Desk", "windows", 42901, "Windows 11"};
  const auto records =
      vm::discovery::service_records(vm::discovery::service_registration(identity), {ipv4("10.231.26.1")});
  dns::Message query;
  query.questions = {{"_velmoranth._tcp.local.", dns::PTR, false}};
  auto response = vm::discovery::response_to(query, records);
  ASSERT_EQ(response.answers.size(), 1u);
  EXPECT_EQ(response.answers[0], records[1]);
  // The service, text and address records travel along, so the querier can connect without asking
  // again.
  EXPECT_EQ(response.additionals, (std::vector{records[2], records[3], records[4]}));

  // A querier that already holds the pointer with more than half its lifetime gets nothing.
  query.answers = {records[1]};
  // The limit lies between these two values: a known answer with 2250 s left silences the pointer,
  // one with 2249 s does not.
  query.answers[0].ttl = 2250;
  EXPECT_TRUE(vm::discovery::response_to(query, records).answers.empty());
  query.answers[0].ttl = 2249;
  EXPECT_EQ(vm::discovery::response_to(query, records).answers.size(), 1u);

  dns::Message any;
  any.questions = {{"VELMORANTH-PEER-ID.local.", dns::ANY, false}, {"other.local.", dns::A, false}};
  // The host name matches in capitals too, and ANY selects its address record. The question about
  // another host adds nothing.
  EXPECT_EQ(vm::discovery::response_to(any, records).answers, (std::vector{records[4]}));
}

TEST(MdnsAnswers, ARenameSaysGoodbyeToTheOldTxtOnly) {
  const vm::protocol::DeviceIdentity before{"peer-id", "Desk", "windows", 42901, std::nullopt};
  auto after = before;
  after.name = "Renamed";
  const std::vector<vm::platform::Ipv4> addresses{ipv4("10.231.26.1")};
  const auto old_records =
      vm::discovery::service_records(vm::discovery::service_registration(before), addresses);
  const auto new_records =
      vm::discovery::service_records(vm::discovery::service_registration(after), addresses);
  // Id, port and address are the same on both sides, so the other records are still valid. Only
  // the TXT data holds the name; its goodbye repeats the old data with a lifetime of 0, which in
  // mDNS withdraws a record.
  const auto gone = vm::discovery::goodbyes(old_records, new_records);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].type, dns::TXT);
  EXPECT_EQ(gone[0].ttl, 0u);
  EXPECT_EQ(gone[0].data, old_records[3].data);
}

}  // namespace
