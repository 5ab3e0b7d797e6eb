#pragma once

// The paired devices: the automatic-sending switch, adding a device after pairing and forgetting one.
// The files are written after the unlock and their failures dropped: the change stays in memory and the next
// successful save writes it.

#include <string_view>

#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sets the switch on the first paired peer with this id. Turning it off also drops that peer's outbox queue.
// The configuration (and, when turning off, the outbox file) is written even when no peer matched.
void set_peer_auto_send(const Engine& engine, std::string_view id, bool on);

// Stores a newly paired device at the end of the list, in place of any earlier record with its id; the
// session key moves into the credential store when that is in use. What the device's earlier answers held
// back (send_holds) is forgotten, and the scheduler woken for a queue kept from before.
void add_paired_peer(const Engine& engine, store::PairedPeer peer);

// Removes the pairing and everything kept for the peer: its records, outbox queue, credential and the keys
// of its cancelled transfers. Its device row stays (shown as unpaired, without its last error), and so do
// history entries that came from it. Telling the peer is the caller's business.
void forget_peer(const Engine& engine, std::string_view id);

}  // namespace velmoranth_core::engine
