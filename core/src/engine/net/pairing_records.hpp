#pragma once

// What both sides of a pairing make of the messages they exchange.

#include <cstdint>
#include <string>

#include "crypto/pairing.hpp"
#include "engine/devices/device_table.hpp"
#include "protocol/device_identity.hpp"
#include "protocol/plain.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine::net {

// This device's half of a pairing message: its identity, version 1 and the standard base64 of the
// ephemeral key's public key.
protocol::Plain::PairingFields own_pairing_fields(const protocol::DeviceIdentity& me,
                                                  const crypto::EphemeralKey& key);

protocol::DeviceIdentity identity_of(const protocol::Plain::PairingFields& other);
Sighting sighting_of(const protocol::Plain::PairingFields& other);

// Overwrites a session key with zeros when it goes out of scope, however the exchange ends.
class KeyWipe {
 public:
  explicit KeyWipe(crypto::SessionKey& key) : key_(key) {}
  KeyWipe(const KeyWipe&) = delete;
  KeyWipe& operator=(const KeyWipe&) = delete;
  ~KeyWipe();

 private:
  crypto::SessionKey& key_;
};

// The record of the device paired just now at `address`: its announced id, name, platform and port, the
// session key in standard base64 (44 characters), automatic sending on and nothing synced yet.
store::PairedPeer paired_record(const protocol::Plain::PairingFields& other, const crypto::SessionKey& key,
                                std::string address, std::int64_t paired_at_ms);

}  // namespace velmoranth_core::engine::net
