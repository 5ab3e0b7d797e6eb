/*
 * Holds the current clip as an immutable shared offer, which write replaces and read turns back
 * into a clip. The mutex guards the pointer, while the atomic counter can be read without it.
 */
#include "platform/in_process_clipboard.hpp"

#include "platform/selection_read.hpp"

namespace velmoranth_desktop_lib::platform {

namespace clipboard = velmoranth_core::clipboard;
namespace util = velmoranth_core::util;

std::optional<std::uint32_t> InProcessClipboard::sequence_number() { return counter_.load(); }

util::Result<std::optional<clipboard::CapturedClip>> InProcessClipboard::read() {
  std::shared_ptr<const SelectionOffer> offer;
  {
    std::lock_guard lock(mutex_);
    // Sharing ownership lets the offer be read after unlocking; a write in the meantime replaces
    // the member but cannot free this one.
    offer = offer_;
  }
  if (!offer) return std::optional<clipboard::CapturedClip>();
  return read_own_offer(*offer);
}

util::Status InProcessClipboard::write(const clipboard::CapturedClip& clip) {
  VM_TRY(SelectionOffer offer, make_offer(clip));
  auto shared = std::make_shared<const SelectionOffer>(std::move(offer));
  std::lock_guard lock(mutex_);
  offer_ = std::move(shared);
  counter_.fetch_add(1);
  return {};
}

// Nothing but our own writes ever lands here, and they never carry a password manager's hint.
bool InProcessClipboard::is_excluded() { return false; }

bool InProcessClipboard::skip_apple_peers() { return false; }

}  // namespace velmoranth_desktop_lib::platform
