/*
 * Turns pairing fields into the forms that each side sends, lists and stores. The conversions copy
 * without checking, so received fields have to pass bound_announced before they come here.
 */
#include "engine/net/pairing_records.hpp"

#include <openssl/crypto.h>

#include <utility>

#include "protocol/hello.hpp"
#include "util/base64.hpp"

namespace velmoranth_core::engine::net {

protocol::Plain::PairingFields own_pairing_fields(const protocol::DeviceIdentity& me,
                                                  const crypto::EphemeralKey& key) {
  return protocol::Plain::PairingFields{.v = protocol::record_version,
                                        .id = me.id,
                                        .name = me.name,
                                        .platform = me.platform,
                                        .port = me.port,
                                        .os = me.os,
                                        .publicKey = util::base64_encode(key.public_key_der())};
}

protocol::DeviceIdentity identity_of(const protocol::Plain::PairingFields& other) {
  return protocol::DeviceIdentity{other.id, other.name, other.platform, other.port, other.os};
}

// Both types are filled by position, and Sighting takes `os` before `port` while DeviceIdentity
// takes them the other way round; keep the order when a field is added.
Sighting sighting_of(const protocol::Plain::PairingFields& other) {
  return Sighting{other.id, other.name, other.platform, other.os, other.port};
}

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not read
// again. It writes through the reference, so the key must be declared before its wiper and outlive
// it.
KeyWipe::~KeyWipe() { OPENSSL_cleanse(key_.data(), key_.size()); }

store::PairedPeer paired_record(const protocol::Plain::PairingFields& other, const crypto::SessionKey& key,
                                std::string address, std::int64_t paired_at_ms) {
  store::PairedPeer peer;
  peer.id = other.id;
  peer.name = other.name;
  peer.platform = other.platform;
  peer.key = util::base64_encode(key);
  peer.lastIp = std::move(address);
  peer.lastPort = other.port;
  peer.pairedAt = paired_at_ms;
  peer.autoSend = true;
  peer.historySyncedMs = 0;
  return peer;
}

}  // namespace velmoranth_core::engine::net
