#pragma once

// The engine's way to the pages: snapshots and notices become events on the event bus.

#include <chrono>
#include <memory>

#include "app/window_service.hpp"
#include "engine/event_sink.hpp"
#include "events/event_bus.hpp"
#include "shell/main_thread_call.hpp"
#include "shell/shell_state.hpp"

namespace velmoranth_desktop_lib {

inline constexpr std::chrono::milliseconds check_mark_limit{1000};

class DesktopEventSink final : public velmoranth_core::engine::EventSink {
 public:
  DesktopEventSink(EventBus& events, WindowService& windows, std::shared_ptr<PauseMenuSlot> pause_item,
                   PostToMainThread post, std::chrono::milliseconds mark_limit = check_mark_limit);

  // "snapshot" with the snapshot's JSON, written once for every page; then, once the tray exists, the pause
  // mark set to the snapshot's state on the main thread, waited for up to the mark limit. Never on the main
  // thread.
  void emit_snapshot(const velmoranth_core::engine::Snapshot& snapshot) override;
  // "notice" with the notice's JSON; a pairing request also brings the main window forward.
  void emit_notice(const velmoranth_core::engine::Notice& notice) override;

 private:
  EventBus& events_;
  WindowService& windows_;
  const std::shared_ptr<PauseMenuSlot> pause_item_;
  const PostToMainThread post_;
  const std::chrono::milliseconds mark_limit_;
};

}  // namespace velmoranth_desktop_lib
