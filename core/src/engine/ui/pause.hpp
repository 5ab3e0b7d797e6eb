#pragma once

#include <cstdint>
#include <optional>

namespace velmoranth_core::engine {

class Engine;

// Pauses or resumes without an end time. Resuming wakes the scheduler too, so that queued items go out
// without waiting for its next pass.
void set_paused(const Engine& engine, bool paused);

// Pauses for `minutes` from now, or until resumed when none are given. The end is stored as a wall-clock time
// that saturates: a huge number of minutes pauses until the far future. The probe loop ends a timed pause.
void pause_for(const Engine& engine, std::optional<std::uint64_t> minutes);

}  // namespace velmoranth_core::engine
