#pragma once

#include <optional>
#include <string>

#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// A pin message from the paired `peer`. The first entry of any kind with that content hash takes the pinned
// state (a history change even when the state stays the same); with no such entry, a pin that carries a text
// adds that text as a pinned entry of the peer, unless it looks like a one-time code.
void apply_remote_pin(const Engine& engine, const store::PairedPeer& peer, const std::string& hash,
                      const std::optional<std::string>& text, bool pinned);

}  // namespace velmoranth_core::engine
