#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "clipboard/clipboard_backend.hpp"
#include "platform/x11/selection_thread.hpp"
#include "platform/x11/x11_limits.hpp"

namespace velmoranth_desktop_lib::platform::x11 {

// The X11 CLIPBOARD as a clipboard backend. All X traffic runs on one thread of its own (SelectionThread);
// the operations post jobs to it and may be called from any thread at the same time. The change counter
// moves only on ownership changes reported by XFixes, our own writes included. While we own CLIPBOARD a read
// answers from our own offer. Otherwise the owner's target list is asked once per counter value and shared
// by `is_excluded` and `read`.
class X11Clipboard final : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  // Connects to `display` (empty: the DISPLAY environment variable).
  static velmoranth_core::util::Result<std::shared_ptr<X11Clipboard>> connect(const std::string& display,
                                                                              const X11Limits& limits = {});

  std::optional<std::uint32_t> sequence_number() override;
  // XFixes tells of every ownership change, so the wait needs no timer; false once the display is gone.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override;
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override;
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override;
  // True when the owner offers a password manager's hint.
  bool is_excluded() override;
  bool skip_apple_peers() override;

  // The connection to the display broke; nothing works from then on.
  bool display_lost() const { return thread_->lost(); }
  // Conversions asked of other programs so far.
  std::uint64_t conversions_started() const { return thread_->conversions_started(); }

  explicit X11Clipboard(std::unique_ptr<SelectionThread> thread, const X11Limits& limits)
      : thread_(std::move(thread)), limits_(limits) {}

 private:
  OfferedTargets offered_targets(std::uint32_t counter, Clock::time_point deadline);

  std::unique_ptr<SelectionThread> thread_;
  X11Limits limits_;
  std::mutex cache_mutex_;
  std::optional<std::pair<std::uint32_t, OfferedTargets>> cached_targets_;
};

}  // namespace velmoranth_desktop_lib::platform::x11
