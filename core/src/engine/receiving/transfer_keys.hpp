#pragma once

#include <cstddef>
#include <string_view>

namespace velmoranth_core::engine {

class Engine;

// Incoming transfers the user cancelled, remembered so that a sender retrying one does not start it again.
inline constexpr std::size_t max_transfer_keys = 64;

bool has_transfer_key(const Engine& engine, std::string_view peer_id, std::string_view resume_key);

// Remembers (peer, resume key); past max_transfer_keys the oldest is forgotten.
void remember_transfer_key(const Engine& engine, std::string_view peer_id, std::string_view resume_key);

}  // namespace velmoranth_core::engine
