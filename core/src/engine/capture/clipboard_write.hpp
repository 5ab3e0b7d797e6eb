#pragma once

#include <string>

#include "clipboard/captured_clip.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// The only way engine and application code write the system clipboard. Records the write as the engine's
// own (its content hash, the time, and the change counter read right after it, also when the write failed),
// so that the clipboard watcher does not capture it again. `hash` is the clip's content hash. Holds the echo
// lock across the blocking write: call it from the watcher thread or a blocking job, never with the engine
// lock held.
util::Status write_clipboard(const Engine& engine, const clipboard::CapturedClip& clip, std::string hash);

}  // namespace velmoranth_core::engine
