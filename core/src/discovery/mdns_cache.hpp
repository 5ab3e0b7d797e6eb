#pragma once

// The browser's cache of one service type: instances named by PTR records, their SRV and TXT records and
// the addresses of their hosts, each kept for its record's lifetime. An instance is resolved once it has
// all of them; the cache reports it then and again whenever what it reports changes (a new TXT, say).

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "discovery/dns_message.hpp"
#include "discovery/mdns_service.hpp"

namespace velmoranth_core::discovery {

// Bounds on what a network full of services (or a hostile one) can make the cache hold; the oldest entry
// makes room for a new one.
struct CacheLimits {
  std::size_t instances = 256;
  std::size_t addressesPerHost = 16;
};

class BrowseCache {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  BrowseCache(std::string type, CacheLimits limits) : type_(std::move(type)), limits_(limits) {}

  // Takes the answers and additional records of one response received at `now`; gives the services that
  // became resolved or changed since they were last given.
  std::vector<ResolvedService> add(const dns::Message& response, Instant now);

  // Drops every record whose lifetime has run out.
  void expire(Instant now);

  // Questions for what known instances still lack (their SRV and TXT, the addresses of their host); each
  // name is asked at most once a second and four times in all.
  std::vector<dns::Question> missing(Instant now);

  // The instances' PTR records with more than half their lifetime left, for a query's known answers.
  std::vector<dns::Record> known_answers(Instant now) const;

  std::size_t instance_count() const { return instances_.size(); }
  std::size_t host_count() const { return hosts_.size(); }
  // The number of addresses cached for `host`.
  std::size_t address_count(std::string_view host) const;

 private:
  struct Asked {
    std::optional<Instant> last;
    int times = 0;
  };
  struct Instance {
    std::string name;
    Instant refreshed;
    Instant ptrExpires;
    std::uint32_t ptrTtl = 0;
    std::optional<dns::Srv> srv;
    Instant srvExpires;
    std::optional<dns::TxtData> txt;
    Instant txtExpires;
    std::optional<ResolvedService> reported;
    Asked asked;
    bool touched = false;  // by the response being taken
  };
  struct Address {
    asio::ip::address address;
    Instant received;
    Instant expires;
  };
  struct Host {
    std::string name;
    std::vector<Address> addresses;
    Asked asked;
    bool touched = false;
  };

  Instance* find_instance(std::string_view name);
  Host* find_host(std::string_view name);
  void add_pointer(const dns::Record& record, Instant now);
  void add_service_data(const dns::Record& record, Instant now);
  void add_address(const dns::Record& record, Instant now);
  void drop_unused_hosts();
  std::optional<ResolvedService> resolve(const Instance& instance) const;

  std::string type_;
  CacheLimits limits_;
  std::vector<Instance> instances_;
  std::vector<Host> hosts_;
};

}  // namespace velmoranth_core::discovery
