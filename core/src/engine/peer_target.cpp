/*
 * Turns a paired peer's stored record and its live device row into the address, port and session
 * key a connection needs. peer_target reads both under one hold of the engine lock, so the fields
 * belong to the same moment, and returns copies that stay valid after the unlock. parse_ip_text
 * serves it for the last known address, which the peer record keeps as text.
 */
#include "engine/peer_target.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "engine/engine.hpp"
#include "protocol/hello.hpp"
#include "util/base64.hpp"

namespace velmoranth_core::engine {

namespace {

// An interface name or number: visible ASCII only, no second "%", short enough for any system's names.
bool is_zone_text(std::string_view zone) {
  constexpr std::size_t longest_zone = 64;
  if (zone.empty() || zone.size() > longest_zone) return false;
  // Bytes from 0x80 up fail whether char is signed or not: as negative values they lie below ' ',
  // as positive ones above 0x7f.
  return std::ranges::all_of(zone, [](char c) { return c > ' ' && c < 0x7f && c != '%'; });
}

}  // namespace

std::optional<PeerTarget> peer_target(const Engine& engine, std::string_view id) {
  return engine.with_state([&](const EngineState& state) -> std::optional<PeerTarget> {
    const auto peer = std::ranges::find(state.config.peers, id, &store::PairedPeer::id);
    if (peer == state.config.peers.end()) return std::nullopt;
    const auto row = state.devices.find(peer->id);
    const DeviceState* device = row == state.devices.end() ? nullptr : &row->second;

    std::optional<asio::ip::address> ip;
    if (device != nullptr && device->address) {
      ip = device->address;
    } else if (peer->lastIp) {
      ip = parse_ip_text(*peer->lastIp);
    }
    if (!ip) return std::nullopt;
    // Port 0 in the row means not known, so the row's address can end up combined with the peer's
    // last port.
    const std::uint16_t port = device != nullptr && device->port != 0 ? device->port : peer->lastPort;

    const auto key = util::base64_decode(peer->key);
    // The size must match before the copy below, which writes as many bytes as the key has into
    // the fixed-size sessionKey.
    if (!key || key->size() != crypto::session_key_size) return std::nullopt;
    PeerTarget target{
        .peer = *peer, .addr = asio::ip::tcp::endpoint(*ip, port), .sessionKey = {}, .canResume = false};
    std::ranges::copy(*key, target.sessionKey.begin());
    target.canResume = device != nullptr &&
                       std::ranges::find(device->caps, protocol::capability_resume) != device->caps.end();
    return target;
  });
}

util::Error key_length_error() { return util::Error(util::ErrorKind::InvalidData, "key length"); }

std::optional<asio::ip::address> parse_ip_text(std::string_view text) {
  // The parsers below read a C string: an embedded zero would end the text early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string copy(text);
  std::error_code error;
  // The first "%" splits the text: "fe80::1%a%b" gives the zone "a%b", which is_zone_text turns
  // down. A text with a "%" skips the IPv4 parser, since only IPv6 addresses carry zones.
  if (const auto zone = text.find('%'); zone != std::string_view::npos) {
    // The system's parser takes whatever follows the "%" without looking at it.
    if (!is_zone_text(text.substr(zone + 1))) return std::nullopt;
  } else {
    const auto v4 = asio::ip::make_address_v4(copy, error);
    if (!error) return asio::ip::address(v4);
  }
  const auto v6 = asio::ip::make_address_v6(copy, error);
  if (!error) return asio::ip::address(v6);
  return std::nullopt;
}

}  // namespace velmoranth_core::engine
