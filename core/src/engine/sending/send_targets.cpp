/*
 * Narrows the paired peers for a send. select_auto_send_peers looks only at the peer list and the
 * caller's flags; online_peer_ids then asks is_peer_online about each peer, with one `now` for the
 * whole list, so that all are judged at the same moment.
 */
#include "engine/sending/send_targets.hpp"

#include "engine/devices/device_table.hpp"
#include "engine/engine_state.hpp"

namespace velmoranth_core::engine {

std::vector<store::PairedPeer> select_auto_send_peers(const std::vector<store::PairedPeer>& peers,
                                                      bool explicit_send, bool skip_apple_peers) {
  std::vector<store::PairedPeer> chosen;
  for (const auto& peer : peers) {
    // An explicit send overrides a peer's switched-off autoSend, but not the platform filter
    // below.
    if (!explicit_send && !peer.autoSend) continue;
    if (skip_apple_peers && (peer.platform == "ios" || peer.platform == "macos")) continue;
    chosen.push_back(peer);
  }
  return chosen;
}

bool is_peer_online(const EngineState& state, std::string_view id, runtime::Clock::Instant now) {
  const auto row = state.devices.find(std::string(id));
  return row != state.devices.end() && is_online(row->second, now);
}

std::vector<std::string> online_peer_ids(const EngineState& state,
                                         const std::vector<store::PairedPeer>& peers,
                                         runtime::Clock::Instant now) {
  std::vector<std::string> ids;
  for (const auto& peer : peers) {
    if (is_peer_online(state, peer.id, now)) ids.push_back(peer.id);
  }
  return ids;
}

}  // namespace velmoranth_core::engine
