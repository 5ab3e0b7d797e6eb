#pragma once

// A paired device moved by an unauthenticated sighting, once its address stayed unreachable, is sent to at
// the new address but not believed there yet: the paired record keeps the confirmed address, the one before
// the move, which is probed every probe interval until the device answers there again or a sealed frame
// from the device shows where it is. Until then a forger who announced the device while it was away cannot
// pass for it for good.

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_state.hpp"

namespace velmoranth_core::engine {

class Engine;

// Under the engine lock: the confirmed address of the paired device `id` while its row stands at an
// unconfirmed one; nothing otherwise.
std::optional<asio::ip::tcp::endpoint> unconfirmed_move_from(const EngineState& state, std::string_view id);

// Under the engine lock, as such a sighting moves the row of `id` away from `from`: the row's address is
// unconfirmed from now on. A move away from an unconfirmed address keeps the confirmed one. True when no
// watch of the confirmed address runs: the caller then starts watch_confirmed_address.
bool begin_unconfirmed_move(EngineState& state, const std::string& id, const asio::ip::tcp::endpoint& from);

// Under the engine lock: the row of `id` stands where more than a sighting placed it.
void end_unconfirmed_move(EngineState& state, std::string_view id);

// Under the engine lock: whether an answer that came from `at` speaks for the paired device `id`; not while
// its row stands at an unconfirmed address, unless `at` is the confirmed one.
bool answers_from_confirmed_address(const EngineState& state, std::string_view id,
                                    const asio::ip::tcp::endpoint& at);

// While the row of `id` stands at an unconfirmed address, probes the confirmed one every probe interval;
// when the device answers there with its id, its row goes back there (logged at info level) and the answer
// is recorded as a sighting.
asio::awaitable<void> watch_confirmed_address(Engine engine, std::string id);

}  // namespace velmoranth_core::engine
