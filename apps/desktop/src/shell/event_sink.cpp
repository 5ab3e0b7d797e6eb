/*
 * Turns engine output into page events and two desktop effects. A snapshot is emitted first and
 * then, if the pause item exists, its mark is set through the main thread with a bounded wait. A
 * notice is emitted too, and a pairing request also raises the main window.
 */
#include "shell/event_sink.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "app/window_ops.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "events/notice_json.hpp"

namespace velmoranth_desktop_lib {

using velmoranth_core::engine::Notice;
using velmoranth_core::engine::Snapshot;

DesktopEventSink::DesktopEventSink(EventBus& events, WindowService& windows,
                                   std::shared_ptr<PauseMenuSlot> pause_item, PostToMainThread post,
                                   std::chrono::milliseconds mark_limit)
    : events_(events),
      windows_(windows),
      pause_item_(std::move(pause_item)),
      post_(std::move(post)),
      mark_limit_(mark_limit) {}

void DesktopEventSink::emit_snapshot(const Snapshot& snapshot) {
  events_.emit("snapshot", velmoranth_core::engine::serialize_snapshot(snapshot));
  // The item is copied out so that the wait below happens outside `with`, which build_tray enters
  // on the main thread to fill the same slot.
  std::optional<PauseMenuItem> item =
      pause_item_->with([](const std::optional<PauseMenuItem>& slot) { return slot; });
  if (!item) return;
  // A mark that could not be set in time is dropped: the next snapshot sets it again.
  static_cast<void>(run_on_main_thread_within(
      post_, [set = std::move(item->set_checked), paused = snapshot.paused] { set(paused); }, mark_limit_));
}

void DesktopEventSink::emit_notice(const Notice& notice) {
  events_.emit("notice", notice_json(notice));
  if (std::holds_alternative<Notice::PairRequest>(notice.notice)) show_main_window(windows_);
}

}  // namespace velmoranth_desktop_lib
