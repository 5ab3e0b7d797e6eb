#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_bus.hpp"
#include "host/bridge/held_snapshots.hpp"
#include "host/bridge/page_bridge.hpp"

class QWidget;

namespace velmoranth_desktop_lib::host {

// The event bus of the desktop host: every event goes, on the main thread and in the order emitted, to
// each native listener and then to each page of the embedded origin.
//
// A page added with the window it is shown in gets no snapshot while that window is hidden: running a
// snapshot's script takes the host's main thread in every page, and a page that nobody sees has no use
// for each one. The snapshots wait, as few as leave the page in the same state (HeldSnapshots), and go to
// the page, in the order emitted, before the window is shown or before the next other event the page gets,
// whichever comes first. Only a page that keeps nothing but the state of the last snapshot may be added so.
//
// Snapshots carry the history only when it changed, and a page keeps the last one it got. A page that
// loads has none: the bus keeps the last snapshot with the history and the latest one after it, and hands
// both, oldest first, to a page that has loaded (or reloaded) since its last event, before or in place of
// that event, at once or once its window is shown as above.
//
// A notice comes once and nothing later repeats it: one emitted while a page has not finished loading (a
// failure found at the start, before any page ran) waits and goes to the page once its load has ended,
// the newest `held_notice_count` of them in the order emitted.
inline constexpr std::size_t held_notice_count = 16;
class PageEventBus final : public EventBus {
 public:
  using Listener = std::function<void(std::string_view name, const std::string& payload_json)>;

  PageEventBus();
  ~PageEventBus() override;
  PageEventBus(const PageEventBus&) = delete;
  PageEventBus& operator=(const PageEventBus&) = delete;

  void emit(std::string_view name, std::string payload_json) override;

  // Main thread, before the event loop runs. With `window`, the page's snapshots wait while it is hidden.
  void add_page(PageBridge* bridge, QWidget* window = nullptr);
  // Main thread, before the first event it should see.
  void listen(Listener listener);

 private:
  struct Page;

  void deliver(const std::string& name, const std::string& payload_json);
  void release(Page& page);
  void release_notices(Page& page);

  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<Listener> listeners_;
  // The snapshots that leave a page that knows nothing in the state of every one emitted.
  HeldSnapshots state_;
  EventScript script_;
};

}  // namespace velmoranth_desktop_lib::host
