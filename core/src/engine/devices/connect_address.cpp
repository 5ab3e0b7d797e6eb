/*
 * Turns an address typed by the user into a device in the table. The text is parsed into either a
 * finished endpoint or a host name to look up, and a lookup runs on the blocking pool because it
 * may wait on the network. The endpoint is then probed, and the hello that comes back supplies the
 * identity, the table row and its capabilities. A failure at any step ends the call with that
 * step's error.
 */
#include "engine/devices/connect_address.hpp"

#include <algorithm>
#include <utility>

#include "engine/devices/device_table.hpp"
#include "engine/engine.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace velmoranth_core::engine {

namespace {

using Endpoint = asio::ip::tcp::endpoint;
using Choice = std::variant<Endpoint, HostLookup>;

constexpr std::string_view no_address = "주소를 찾을 수 없습니다";

util::Error not_found() { return util::Error(util::ErrorKind::NotFound, std::string(no_address)); }

// Decimal digits only, at most 65535.
std::optional<std::uint16_t> port_number(std::string_view text) {
  // Five digits at most keep the value within 99,999, far from overflowing; "65536" passes here
  // and is refused after the loop.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (const char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Dotted IPv4 only: inet_pton takes exactly four decimal parts, no leading zeros.
std::optional<asio::ip::address_v4> ipv4_text(std::string_view text) {
  std::error_code failure;
  const auto address = asio::ip::make_address_v4(std::string(text), failure);
  if (failure) return std::nullopt;
  return address;
}

// IPv6 text; a zone ("%" and an interface index or name) only where `zone_allowed` (inside brackets).
std::optional<asio::ip::address_v6> ipv6_text(std::string_view text, bool zone_allowed) {
  if (!zone_allowed && text.find('%') != std::string_view::npos) return std::nullopt;
  if (zone_allowed) {
    // Refuses a zone sign with nothing after it, such as "fe80::1%".
    const std::size_t percent = text.find('%');
    if (percent != std::string_view::npos && percent + 1 == text.size()) return std::nullopt;
  }
  std::error_code failure;
  const auto address = asio::ip::make_address_v6(std::string(text), failure);
  if (failure) return std::nullopt;
  return address;
}

// Splits at the last colon, so "[::1]:5000" gives the host "[::1]" and port 5000. Bare IPv6 text
// such as "fe80::1" splits into "fe80:" and 1, but that host is neither bracketed nor IPv4, so the
// result is empty and the caller tries the text as a whole.
std::optional<Endpoint> socket_address_text(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = port_number(text.substr(colon + 1));
  if (!port) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const auto v6 = ipv6_text(host.substr(1, host.size() - 2), true);
    if (!v6) return std::nullopt;
    return Endpoint(*v6, *port);
  }
  const auto v4 = ipv4_text(host);
  if (!v4) return std::nullopt;
  return Endpoint(*v4, *port);
}

// Takes the first four bytes, which is right only for a V4 result; the caller picks one by its
// family first.
asio::ip::address address_of(const platform::ResolvedAddress& resolved) {
  asio::ip::address_v4::bytes_type v4{};
  std::copy_n(resolved.bytes.begin(), v4.size(), v4.begin());
  return asio::ip::address_v4(v4);
}

}  // namespace

// The order of attempts matters. Literal addresses come before host names, or "fe80::1" would be
// looked up as host "fe80:" with port 1. What remains is a name: "nas" gets the default port,
// "nas:9000" gets 9000, and "nas:" or "nas:web" fails as an invalid port.
util::Result<Choice> parse_typed_address(std::string_view typed) {
  const std::string_view text = util::trim_white_space(typed);
  if (text.empty()) return not_found();
  if (auto socket = socket_address_text(text)) return Choice(*socket);
  if (auto v4 = ipv4_text(text)) return Choice(Endpoint(*v4, default_connect_port));
  if (auto v6 = ipv6_text(text, false)) return Choice(Endpoint(*v6, default_connect_port));
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return Choice(HostLookup{std::string(text), default_connect_port});
  const auto port = port_number(text.substr(colon + 1));
  if (!port) return util::Error(util::ErrorKind::InvalidInput, "invalid port value");
  return Choice(HostLookup{std::string(text.substr(0, colon)), *port});
}

asio::awaitable<util::Result<Endpoint>> choose_connect_address(Engine engine,
                                                               std::shared_ptr<platform::NameResolver> resolver,
                                                               std::string typed) {
  auto choice = parse_typed_address(typed);
  if (!choice) co_return std::move(choice).error();
  if (auto* socket = std::get_if<Endpoint>(&*choice)) co_return *socket;
  HostLookup lookup = std::get<HostLookup>(std::move(*choice));
  // Read before the lookup is moved into the job, as it is needed again for the endpoint at the
  // end.
  const std::uint16_t port = lookup.port;
  // The job owns the resolver and the lookup, so both live as long as it runs on the pool.
  auto job = [resolver = std::move(resolver), lookup = std::move(lookup)] {
    return resolver->resolve(lookup.host, lookup.port);
  };
  auto resolved = co_await engine->runtime.spawn_blocking(std::move(job));
  if (!resolved) co_return std::move(resolved).error();
  // Takes the first IPv4 address in the resolver's order; a name that resolves only to IPv6 ends
  // as not found.
  const auto first_v4 = std::find_if(resolved->begin(), resolved->end(), [](const platform::ResolvedAddress& at) {
    return at.family == platform::ResolvedAddress::Family::V4;
  });
  if (first_v4 == resolved->end()) co_return not_found();
  co_return Endpoint(address_of(*first_v4), port);
}

asio::awaitable<util::Result<protocol::DeviceIdentity>> connect_address(
    Engine engine, std::shared_ptr<platform::NameResolver> resolver, std::string typed) {
  auto address = co_await choose_connect_address(engine, std::move(resolver), std::move(typed));
  if (!address) co_return std::move(address).error();
  auto hello = co_await engine->network->probe_peer(engine, *address);
  if (!hello) co_return std::move(hello).error();
  // Copies the fields, because the hello is still needed for the row and its capabilities below.
  protocol::DeviceIdentity identity{
      .id = hello->id, .name = hello->name, .platform = hello->platform, .port = hello->port, .os = hello->os};
  // The row pairs the address that was probed with the port the hello names, which may differ from
  // the typed one. It has to come before the capabilities, which are not recorded for a device
  // without a row.
  upsert_device(engine,
                Sighting{.id = hello->id,
                         .name = hello->name,
                         .platform = hello->platform,
                         .os = hello->os,
                         .port = hello->port},
                address->address(), SightingSource::Typed);
  set_device_caps(engine, hello->id, std::move(hello->caps));
  co_return identity;
}

}  // namespace velmoranth_core::engine
