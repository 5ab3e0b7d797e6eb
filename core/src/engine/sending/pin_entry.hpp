#pragma once

// Pinning a history entry, here and on the paired devices that share history.

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// Sets the pin flag of the entry `id` (also to the value it has), applies the history limit, and sends the
// pin change to every online peer that shares history, without waiting for them. "항목 없음" when the
// history has no such entry; nothing changes then.
util::Status set_pinned(const Engine& engine, std::string_view id, bool pinned);

}  // namespace velmoranth_core::engine
