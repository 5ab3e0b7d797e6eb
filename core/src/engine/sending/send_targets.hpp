#pragma once

// Which paired peers a new entry goes to, and which of them can take it now. All of these read the engine
// state: the caller holds the engine lock.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/clock.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

struct EngineState;

// The peers, in configuration order, that may receive a new entry: every one for an explicit send, else
// those with automatic sending on. With `skip_apple_peers` (the clipboard's own word), peers whose platform
// is exactly "ios" or "macos" are left out.
std::vector<store::PairedPeer> select_auto_send_peers(const std::vector<store::PairedPeer>& peers,
                                                      bool explicit_send, bool skip_apple_peers);

// Whether the device row of `id` counts as online at `now`; no row counts as offline.
bool is_peer_online(const EngineState& state, std::string_view id, runtime::Clock::Instant now);

// The ids of the online ones among `peers`, in their order.
std::vector<std::string> online_peer_ids(const EngineState& state,
                                         const std::vector<store::PairedPeer>& peers,
                                         runtime::Clock::Instant now);

}  // namespace velmoranth_core::engine
