#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "clipboard/clipboard_backend.hpp"
#include "platform/selection_offer.hpp"

namespace velmoranth_desktop_lib::platform {

// The clipboard of a run without a display: it lives inside this process and is shared with nobody, but a
// write and a read mean exactly what they mean on the X11 clipboard (the same offer is made and read back by
// the same rules). Every write moves the counter by one.
class InProcessClipboard final : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  explicit InProcessClipboard(std::uint32_t first_counter = 1) : counter_(first_counter) {}

  std::optional<std::uint32_t> sequence_number() override;
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override;
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override;
  bool is_excluded() override;
  bool skip_apple_peers() override;

 private:
  std::mutex mutex_;
  std::shared_ptr<const SelectionOffer> offer_;
  std::atomic<std::uint32_t> counter_;
};

}  // namespace velmoranth_desktop_lib::platform
