/*
 * Turns this device's identity into the DNS records it announces, and another device's resolved
 * service into a sighting. On the way out, service_registration builds names and properties, and
 * service_records lays them out for a given list of addresses. On the way in,
 * sighting_from_service checks the id and lets choose_address pick one IPv4 address that is not
 * this machine's. No state is kept between calls; the interfaces come in as an argument or through
 * a callback.
 */
#include "discovery/mdns_service.hpp"

#include <algorithm>

namespace velmoranth_core::discovery {

namespace {

constexpr std::uint32_t host_ttl = 120;
constexpr std::uint32_t service_ttl = 4500;
// The length of a TXT string is written in one byte.
constexpr std::size_t max_txt_string = 255;

// "key=value", cut to what one TXT string holds without splitting a UTF-8 sequence.
std::string txt_string(const std::string& key, const std::string& value) {
  std::string text = key + "=" + value;
  if (text.size() <= max_txt_string) return text;
  // text[cut] is the first byte left out. While it is a UTF-8 continuation byte, the cut moves
  // back to the start of that character: with a three-byte character in bytes 254 to 256, it goes
  // from 255 to 254 and the whole character is dropped.
  std::size_t cut = max_txt_string;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Loopback, link-local, "this network" (0/8), multicast (224/4) and reserved (240/4, broadcast included)
// addresses name no other device on the network.
bool may_be_a_peer(const asio::ip::address_v4& address) {
  const auto value = address.to_uint();
  const auto first_octet = value >> 24;
  return first_octet != 0 && first_octet != 127 && (value >> 16) != 0xA9FE && first_octet < 224;
}

bool is_own(const asio::ip::address_v4& address, const std::vector<platform::Ipv4Interface>& interfaces) {
  return std::ranges::any_of(
      interfaces, [&](const platform::Ipv4Interface& entry) { return entry.address == address.to_uint(); });
}

bool in_subnet(std::uint32_t candidate, const platform::Ipv4Interface& entry) {
  // Prefix 0 would match every address.
  if (entry.prefix < 1 || entry.prefix > 32) return false;
  const std::uint32_t mask = entry.prefix == 32 ? ~std::uint32_t{0} : ~(~std::uint32_t{0} >> entry.prefix);
  return (candidate & mask) == (entry.address & mask);
}

}  // namespace

// The id is escaped because a dot in it would otherwise begin a new label. A missing `os` is
// announced with an empty value, not left out.
ServiceRegistration service_registration(const protocol::DeviceIdentity& identity) {
  return ServiceRegistration{
      .instance = dns::escape_label(identity.id) + "." + std::string(service_type),
      .host = "velmoranth-" + dns::escape_label(identity.id.substr(0, 8)) + ".local.",
      .port = identity.port,
      .txt = {{"id", identity.id},
              {"name", identity.name},
              {"platform", identity.platform},
              {"v", "1"},
              {"os", identity.os.value_or("")}},
  };
}

std::vector<dns::Record> service_records(const ServiceRegistration& registration,
                                         const std::vector<platform::Ipv4>& addresses) {
  dns::TxtData txt;
  for (const auto& [key, value] : registration.txt) txt.strings.push_back(txt_string(key, value));
  // The flag marks the records this device alone owns as cache-flush. The PTR names are shared
  // with other devices, and flushing them would make listeners forget those devices' entries.
  std::vector<dns::Record> records{
      {std::string(service_enumeration), dns::PTR, false, service_ttl,
       dns::PtrData{std::string(service_type)}},
      {std::string(service_type), dns::PTR, false, service_ttl, dns::PtrData{registration.instance}},
      {registration.instance, dns::SRV, true, host_ttl, dns::Srv{0, 0, registration.port, registration.host}},
      {registration.instance, dns::TXT, true, service_ttl, std::move(txt)},
  };
  for (const platform::Ipv4 address : addresses) {
    records.push_back({registration.host, dns::A, true, host_ttl, dns::Ipv4Data{address}});
  }
  return records;
}

std::optional<std::string> txt_value(const ResolvedService& service, std::string_view key) {
  for (const auto& [name, value] : service.txt) {
    // A matching key without a value ends the search with nothing, just as a missing key does.
    if (dns::same_name(name, key)) return value;
  }
  return std::nullopt;
}

std::optional<asio::ip::address_v4> choose_address(const std::vector<asio::ip::address>& candidates,
                                                   const std::vector<platform::Ipv4Interface>& interfaces) {
  std::optional<asio::ip::address_v4> first;
  for (const auto& candidate : candidates) {
    if (!candidate.is_v4() || !may_be_a_peer(candidate.to_v4())) continue;
    const auto address = candidate.to_v4();
    // An answer naming this device would have it connect to itself.
    if (is_own(address, interfaces)) continue;
    if (!first) first = address;
    const auto local = [&](const platform::Ipv4Interface& entry) {
      return in_subnet(address.to_uint(), entry);
    };
    if (std::any_of(interfaces.begin(), interfaces.end(), local)) return address;
  }
  return first;
}

std::optional<engine::DiscoveredPeer> sighting_from_service(
    std::string_view own_id, const ResolvedService& service,
    const std::function<std::vector<platform::Ipv4Interface>()>& list_interfaces) {
  auto id = txt_value(service, "id");
  if (!id || *id == own_id) return std::nullopt;
  const auto candidate_peer = [](const asio::ip::address& candidate) {
    return candidate.is_v4() && may_be_a_peer(candidate.to_v4());
  };
  // Uses the same test as choose_address; the two must stay in step, or a usable service could be
  // refused here.
  if (std::none_of(service.addresses.begin(), service.addresses.end(), candidate_peer)) return std::nullopt;
  const auto address = choose_address(service.addresses, list_interfaces());
  if (!address) return std::nullopt;
  // The defaults stand in for a property that is missing or has no value; an empty value is passed
  // on as an empty string.
  return engine::DiscoveredPeer{
      .id = std::move(*id),
      .name = txt_value(service, "name").value_or(std::string(default_peer_name)),
      .platform = txt_value(service, "platform").value_or(std::string(default_peer_platform)),
      .os = txt_value(service, "os"),
      .port = service.port,
      .ip = *address,
  };
}

}  // namespace velmoranth_core::discovery
