#pragma once

// Unpairing: this device forgets the peer at once, then tells it within the unpair limit.

#include <asio/awaitable.hpp>

#include <string>

namespace velmoranth_core::engine {

class Engine;

// Forgets the pairing with `id` (taking its connection target first) and, when a target was known, sends
// it one sealed unpair message, abandoned when the unpair overall limit of the engine's network timings runs
// out. Whatever the peer does, the pairing is gone here; its answer and every failure are dropped.
asio::awaitable<void> unpair_device(Engine engine, std::string id);

}  // namespace velmoranth_core::engine
