/*
 * Collects the records of one service type into instances and hosts, and reports a service when it
 * becomes complete or changes. A PTR opens an instance, SRV and TXT fill it in, and the SRV's
 * target opens the host that address records then fill. Touched marks limit resolving to what a
 * response concerned, and each instance remembers its last report so that a mere refresh stays
 * silent. Time comes from the caller: old records go when expire is called, while missing and
 * known_answers supply the contents of further queries.
 */
#include "discovery/mdns_cache.hpp"

#include <algorithm>
#include <unordered_set>

namespace velmoranth_core::discovery {

namespace {

constexpr auto flush_grace = std::chrono::seconds(1);
constexpr auto ask_interval = std::chrono::seconds(1);
constexpr int max_asks = 4;

BrowseCache::Instant expiry(BrowseCache::Instant now, std::uint32_t ttl) {
  return now + std::chrono::seconds(ttl);
}

// Erases the entry with the smallest key by a linear search; an empty list stays as it is.
template <typename Entries, typename Key>
void evict_oldest(Entries& entries, Key key) {
  auto oldest = std::min_element(entries.begin(), entries.end(),
                                 [&](const auto& left, const auto& right) { return key(left) < key(right); });
  if (oldest != entries.end()) entries.erase(oldest);
}

std::optional<asio::ip::address> address_of(const dns::Record& record) {
  if (const auto* v4 = std::get_if<dns::Ipv4Data>(&record.data)) return asio::ip::address_v4(v4->address);
  if (const auto* v6 = std::get_if<dns::Ipv6Data>(&record.data)) return asio::ip::address_v6(v6->bytes);
  return std::nullopt;
}

// Whether a name may be asked about now; counts the question when it may.
bool may_ask(auto& asked, BrowseCache::Instant now) {
  // Questions at 0, 1, 2 and 3 seconds pass and a fifth is refused, so a name that nobody answers
  // for stops causing traffic.
  if (asked.times >= max_asks || (asked.last && now - *asked.last < ask_interval)) return false;
  asked.last = now;
  ++asked.times;
  return true;
}

// Splits at the first equals sign: "a=b=c" gives a with "b=c", "a=" gives a with an empty value,
// and "a" alone gives no value, which stays distinct from an empty one.
std::vector<std::pair<std::string, std::optional<std::string>>> split_txt(const dns::TxtData& txt) {
  std::vector<std::pair<std::string, std::optional<std::string>>> properties;
  for (const auto& string : txt.strings) {
    if (string.empty()) continue;
    const auto equals = string.find('=');
    if (equals == std::string::npos) {
      properties.emplace_back(string, std::nullopt);
    } else {
      properties.emplace_back(string.substr(0, equals), string.substr(equals + 1));
    }
  }
  return properties;
}

}  // namespace

BrowseCache::Instance* BrowseCache::find_instance(std::string_view name) {
  auto found = std::find_if(instances_.begin(), instances_.end(),
                            [&](const Instance& instance) { return dns::same_name(instance.name, name); });
  return found == instances_.end() ? nullptr : &*found;
}

BrowseCache::Host* BrowseCache::find_host(std::string_view name) {
  auto found = std::find_if(hosts_.begin(), hosts_.end(),
                            [&](const Host& host) { return dns::same_name(host.name, name); });
  return found == hosts_.end() ? nullptr : &*found;
}

std::size_t BrowseCache::address_count(std::string_view host) const {
  auto found = std::find_if(hosts_.begin(), hosts_.end(),
                            [&](const Host& entry) { return dns::same_name(entry.name, host); });
  return found == hosts_.end() ? 0 : found->addresses.size();
}

void BrowseCache::add_pointer(const dns::Record& record, Instant now) {
  const auto* pointer = std::get_if<dns::PtrData>(&record.data);
  if (pointer == nullptr || !dns::same_name(record.name, type_)) return;
  Instance* instance = find_instance(pointer->target);
  // A goodbye drops the instance at once, along with its SRV and TXT; one for an unknown instance
  // must not create it.
  if (record.ttl == 0) {
    if (instance != nullptr) instances_.erase(instances_.begin() + (instance - instances_.data()));
    return;
  }
  if (instance == nullptr) {
    // Makes room before adding, so the list stays within its limit; the instance whose PTR was
    // refreshed longest ago goes.
    if (instances_.size() >= limits_.instances) {
      evict_oldest(instances_, [](const Instance& entry) { return entry.refreshed; });
    }
    instance = &instances_.emplace_back();
    instance->name = pointer->target;
  }
  instance->touched = true;
  instance->refreshed = now;
  instance->ptrExpires = expiry(now, record.ttl);
  instance->ptrTtl = record.ttl;
}

void BrowseCache::add_service_data(const dns::Record& record, Instant now) {
  Instance* instance = find_instance(record.name);
  if (instance == nullptr) return;
  instance->touched = true;
  if (const auto* srv = std::get_if<dns::Srv>(&record.data)) {
    if (record.ttl == 0) {
      instance->srv.reset();
      return;
    }
    instance->srv = *srv;
    instance->srvExpires = expiry(now, record.ttl);
    // The empty host entry lets add_address accept this target's addresses and lets missing ask
    // for them.
    if (find_host(srv->target) == nullptr) hosts_.emplace_back().name = srv->target;
  } else if (const auto* txt = std::get_if<dns::TxtData>(&record.data)) {
    if (record.ttl == 0) {
      instance->txt.reset();
      return;
    }
    instance->txt = *txt;
    instance->txtExpires = expiry(now, record.ttl);
  }
}

void BrowseCache::add_address(const dns::Record& record, Instant now) {
  const auto address = address_of(record);
  Host* host = address ? find_host(record.name) : nullptr;
  if (host == nullptr) return;
  host->touched = true;
  auto& addresses = host->addresses;
  // Records of one response share `now`, so its own addresses do not flush each other. An address
  // received at 10.0 s survives a flush at 11.0 s but not one at 11.5 s, and IPv4 and IPv6 are
  // flushed separately. This runs before the search below because erasing would invalidate its
  // iterator.
  if (record.cacheFlush) {
    // The sender says this set of its addresses is the whole set; keep only what arrived just now.
    std::erase_if(addresses, [&](const Address& entry) {
      return entry.address.is_v4() == address->is_v4() && entry.received + flush_grace < now;
    });
  }
  auto same = std::find_if(addresses.begin(), addresses.end(),
                           [&](const Address& entry) { return entry.address == *address; });
  if (record.ttl == 0) {
    if (same != addresses.end()) addresses.erase(same);
    return;
  }
  if (same == addresses.end()) {
    if (addresses.size() >= limits_.addressesPerHost) {
      evict_oldest(addresses, [](const Address& entry) { return entry.received; });
    }
    same = addresses.insert(addresses.end(), Address{*address, now, now});
  }
  same->received = now;
  same->expires = expiry(now, record.ttl);
}

// A host stays while at least one instance's SRV names it. Looking up folded names in a set avoids
// comparing every host with every instance.
void BrowseCache::drop_unused_hosts() {
  std::unordered_set<std::string> named;
  for (const auto& instance : instances_) {
    if (instance.srv) named.insert(dns::fold_case(instance.srv->target));
  }
  std::erase_if(hosts_, [&](const Host& host) { return !named.contains(dns::fold_case(host.name)); });
}

std::optional<ResolvedService> BrowseCache::resolve(const Instance& instance) const {
  if (!instance.srv || !instance.txt) return std::nullopt;
  auto host = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& entry) {
    return dns::same_name(entry.name, instance.srv->target);
  });
  if (host == hosts_.end() || host->addresses.empty()) return std::nullopt;
  ResolvedService service;
  service.instance = instance.name;
  service.host = instance.srv->target;
  service.port = instance.srv->port;
  service.txt = split_txt(*instance.txt);
  for (const auto& entry : host->addresses) service.addresses.push_back(entry.address);
  return service;
}

std::vector<ResolvedService> BrowseCache::add(const dns::Message& response, Instant now) {
  const auto each_record = [&](auto&& take) {
    for (const auto& record : response.answers) take(record);
    for (const auto& record : response.additionals) take(record);
  };
  // Pointers first, so that an instance's other records in the same packet find it.
  each_record([&](const dns::Record& record) {
    if (record.type == dns::PTR) add_pointer(record, now);
  });
  each_record([&](const dns::Record& record) {
    if (record.type == dns::SRV || record.type == dns::TXT) add_service_data(record, now);
  });
  // By now a new SRV target has its host entry, and a host that no SRV names any more goes before
  // addresses are stored for it.
  drop_unused_hosts();
  each_record([&](const dns::Record& record) {
    if (record.type == dns::A || record.type == dns::AAAA) add_address(record, now);
  });
  // Only what this response touched can have changed, which keeps a flood of packets from costing a pass
  // over the whole cache each.
  for (auto& host : hosts_) {
    if (!host.touched) continue;
    host.touched = false;
    for (auto& instance : instances_) {
      // Several instances may share one host, so a change to its addresses concerns each of them.
      if (instance.srv && dns::same_name(instance.srv->target, host.name)) instance.touched = true;
    }
  }
  std::vector<ResolvedService> changed;
  for (auto& instance : instances_) {
    if (!instance.touched) continue;
    instance.touched = false;
    auto resolved = resolve(instance);
    if (resolved && resolved != instance.reported) changed.push_back(*resolved);
    // An empty result is stored too, so a service that stops resolving and later returns unchanged
    // is reported again.
    instance.reported = std::move(resolved);
  }
  return changed;
}

void BrowseCache::expire(Instant now) {
  // Instances and expired SRVs go before the hosts, so that hosts only they named are dropped in
  // the same call. An instance ends with its PTR, even if its SRV and TXT are still current.
  std::erase_if(instances_, [&](const Instance& instance) { return instance.ptrExpires <= now; });
  for (auto& instance : instances_) {
    if (instance.srv && instance.srvExpires <= now) instance.srv.reset();
    if (instance.txt && instance.txtExpires <= now) instance.txt.reset();
  }
  drop_unused_hosts();
  for (auto& host : hosts_)
    std::erase_if(host.addresses, [&](const Address& entry) { return entry.expires <= now; });
  // What no longer resolves is reported afresh once it does again.
  for (auto& instance : instances_) {
    if (instance.reported && !resolve(instance)) instance.reported.reset();
  }
}

std::vector<dns::Question> BrowseCache::missing(Instant now) {
  std::vector<dns::Question> questions;
  for (auto& instance : instances_) {
    if (instance.srv && instance.txt) continue;
    // One count covers both SRV and TXT of an instance; a host has its own, so waiting for the SRV
    // does not use up the questions for addresses.
    if (!may_ask(instance.asked, now)) continue;
    if (!instance.srv) questions.push_back({instance.name, dns::SRV, false});
    if (!instance.txt) questions.push_back({instance.name, dns::TXT, false});
  }
  for (auto& host : hosts_) {
    if (host.addresses.empty() && may_ask(host.asked, now)) questions.push_back({host.name, dns::A, false});
  }
  return questions;
}

std::vector<dns::Record> BrowseCache::known_answers(Instant now) const {
  std::vector<dns::Record> known;
  for (const auto& instance : instances_) {
    if (instance.ptrExpires <= now) continue;
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(instance.ptrExpires - now).count();
    // Seconds are rounded down: of a lifetime of 120, 61 left is listed (122 > 120), but 60.9 left
    // counts as 60 and is not. Leaving the PTR out lets its responder send it again before it
    // expires.
    if (left * 2 <= static_cast<std::int64_t>(instance.ptrTtl)) continue;
    known.push_back({type_, dns::PTR, false, static_cast<std::uint32_t>(left), dns::PtrData{instance.name}});
  }
  return known;
}

}  // namespace velmoranth_core::discovery
