#pragma once

// A text a paired device sent: onto the clipboard when the receive rules allow, into the history, and a
// notice for the user interface. Nothing of it reaches the sender, which was acknowledged already.

#include <cstddef>

#include "protocol/secure.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// An html or rtf part longer than this is dropped, as is one that is only white space.
inline constexpr std::size_t max_rich_part_bytes = 2'097'152;

// Handles one new text clip from `peer`. Content that passed through lately (the echo ring) is dropped
// silently, and so is a backlog clip whose text the history already holds. Blocks: run it on the blocking
// pool.
void receive_text(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer);

// Starts receive_text on the blocking pool and returns at once; nothing waits for it.
void spawn_receive_text(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer);

}  // namespace velmoranth_core::engine
