#pragma once

// An image or a file a paired device sent, already at its final place: onto the clipboard when the receive
// rules allow, into the history, and a notice for the user interface.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/secure.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// Files received less than this apart reach the clipboard together.
inline constexpr auto file_grouping_window = std::chrono::seconds(5);

// The extension, without a dot, a received image is stored under: exact MIME texts only, "png" for any other.
std::string mime_to_extension(std::string_view mime);

// Handles one new image or file clip from `peer` whose bytes are at `path`; the clip's id is the id its
// entry takes. A duplicate image is deleted silently. Blocks: run it on the blocking pool.
void receive_file_clip(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer,
                       std::filesystem::path path);

// Starts receive_file_clip on the blocking pool and returns at once; nothing waits for it.
void spawn_receive_file_clip(const Engine& engine, protocol::ClipMeta clip, store::PairedPeer peer,
                             std::filesystem::path path);

}  // namespace velmoranth_core::engine
