#pragma once

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string_view>

#include "crypto/pairing.hpp"
#include "store/config.hpp"
#include "util/error.hpp"

namespace velmoranth_core::engine {

class Engine;

// Where and how to reach one paired peer. Holds the session key: never log or show it.
struct PeerTarget {
  store::PairedPeer peer;
  asio::ip::tcp::endpoint addr;
  crypto::SessionKey sessionKey{};
  // The device listed "resume" in its hello.
  bool canResume = false;

  bool operator==(const PeerTarget&) const = default;
};

// The target of the paired peer `id`: the device row's address and port where known, else the peer's last
// known address and port; nothing when the id is not paired, no address is known or the stored key is not
// exactly 32 bytes of base64. Whether the peer is online is the caller's question. Takes the engine lock.
std::optional<PeerTarget> peer_target(const Engine& engine, std::string_view id);

// The error for a stored session key that does not decode to 32 bytes.
util::Error key_length_error();

// An IPv4 address in dotted form or, failing that, an IPv6 address, which may carry a zone as it prints
// ("fe80::1%eth0"; the interface's index when the system knows the name); the whole text must be the
// address (no port, no surrounding space, nothing after the zone).
std::optional<asio::ip::address> parse_ip_text(std::string_view text);

}  // namespace velmoranth_core::engine
