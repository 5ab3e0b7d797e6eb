#include "platform/system_clipboard.hpp"

#include <mutex>
#include <stop_token>
#include <utility>

#include "platform/display_name.hpp"
#include "platform/in_process_clipboard.hpp"
#include "platform/log_target.hpp"
#include "platform/x11/x11_clipboard.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::platform {

namespace clipboard = velmoranth_core::clipboard;
namespace util = velmoranth_core::util;

namespace {

// The X11 clipboard until its display goes away, the in-process clipboard from then on. An operation that
// was cut short by the loss is done again on the in-process clipboard, so a write is not lost with it.
class DisplayClipboard final : public clipboard::ClipboardBackend {
 public:
  explicit DisplayClipboard(std::shared_ptr<x11::X11Clipboard> x11) : x11_(std::move(x11)) {}

  std::optional<std::uint32_t> sequence_number() override {
    if (!x11_->display_lost()) return x11_->sequence_number();
    return local().sequence_number();
  }

  // The in-process clipboard tells of no changes: once the display is gone, the watcher polls.
  bool wait_for_change(std::uint32_t seen, std::stop_token stop) override {
    if (!x11_->display_lost() && x11_->wait_for_change(seen, stop)) return true;
    return local().wait_for_change(seen, std::move(stop));
  }

  util::Result<std::optional<clipboard::CapturedClip>> read() override {
    if (!x11_->display_lost()) {
      auto clip = x11_->read();
      if (!x11_->display_lost()) return clip;
    }
    return local().read();
  }

  util::Status write(const clipboard::CapturedClip& clip) override {
    if (!x11_->display_lost()) {
      auto written = x11_->write(clip);
      if (!x11_->display_lost()) return written;
    }
    return local().write(clip);
  }

  bool is_excluded() override {
    if (!x11_->display_lost()) {
      const bool excluded = x11_->is_excluded();
      if (!x11_->display_lost()) return excluded;
    }
    return local().is_excluded();
  }

  bool skip_apple_peers() override { return false; }

 private:
  InProcessClipboard& local() {
    std::call_once(switched_, [&] {
      VM_LOG_WARN(log_target,
                  "the X display went away; the clipboard is kept inside this program from now on");
      // One past the last counted change: the content the display held is gone, which is a change.
      local_ = std::make_unique<InProcessClipboard>(x11_->sequence_number().value_or(0) + 1);
    });
    return *local_;
  }

  std::shared_ptr<x11::X11Clipboard> x11_;
  std::once_flag switched_;
  std::unique_ptr<InProcessClipboard> local_;
};

}  // namespace

std::shared_ptr<clipboard::ClipboardBackend> make_system_clipboard(const SystemClipboardOptions& options) {
  const std::string display = display_name(options.display);
  if (display.empty()) {
    VM_LOG_INFO(log_target, "no X display; the clipboard is kept inside this program");
    return std::make_shared<InProcessClipboard>();
  }
  auto x11 = x11::X11Clipboard::connect(display, options.limits);
  if (!x11) {
    VM_LOG_WARN(log_target, "cannot use the X display {}: {}; the clipboard is kept inside this program",
                display, x11.error().full());
    return std::make_shared<InProcessClipboard>();
  }
  return std::make_shared<DisplayClipboard>(std::move(*x11));
}

}  // namespace velmoranth_desktop_lib::platform
