#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>

#include "clipboard/captured_clip.hpp"
#include "util/result.hpp"

namespace velmoranth_core::clipboard {

// The engine's only way to the system clipboard. One implementation per system, made by the desktop
// application and shared by reference; every operation may be called from any thread at the same time.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;

  // The system's clipboard change counter; absent where the system has none.
  virtual std::optional<std::uint32_t> sequence_number() = 0;
  // Where the system tells of clipboard changes: blocks until the change counter differs from `seen` or a
  // stop is requested of `stop`, then returns true. Where it does not, or no longer does, returns false,
  // and the caller looks at the counter from time to time instead.
  virtual bool wait_for_change(std::uint32_t /*seen*/, std::stop_token /*stop*/) { return false; }
  // The current content, nothing when there is none that can be used; blocks.
  virtual util::Result<std::optional<CapturedClip>> read() = 0;
  // Puts a clip on the clipboard; blocks.
  virtual util::Status write(const CapturedClip& clip) = 0;
  // Whether the content now on the clipboard is marked by its source as not to be monitored.
  virtual bool is_excluded() = 0;
  // Whether new local clips must not be queued for peers whose platform is "ios" or "macos".
  virtual bool skip_apple_peers() = 0;
};

}  // namespace velmoranth_core::clipboard
