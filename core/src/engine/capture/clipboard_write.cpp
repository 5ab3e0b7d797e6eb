#include "engine/capture/clipboard_write.hpp"

#include <utility>

#include "engine/engine.hpp"

namespace velmoranth_core::engine {

util::Status write_clipboard(const Engine& engine, const clipboard::CapturedClip& clip, std::string hash) {
  return engine.with_echo([&](EchoState& echo) {
    echo.lastHash = std::move(hash);
    echo.lastChangeMs = engine->clock.wall_ms();
    util::Status written = engine->clipboard->write(clip);
    // A failed write may still have changed the clipboard; the watcher must skip that change as well.
    echo.ownWriteSeq = engine->clipboard->sequence_number();
    return written;
  });
}

}  // namespace velmoranth_core::engine
