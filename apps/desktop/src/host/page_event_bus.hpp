#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>

#include "event_bus.hpp"
#include "host/page_bridge.hpp"

namespace velmoranth_desktop_lib::host {

// The event bus of the desktop host: every event goes, on the main thread and in the order emitted, to
// each native listener and then to each page of the embedded origin.
class PageEventBus final : public EventBus {
 public:
  using Listener = std::function<void(std::string_view name, const std::string& payload_json)>;

  void emit(std::string_view name, std::string payload_json) override;

  // Main thread, before the event loop runs.
  void add_page(PageBridge* bridge);
  // Main thread, before the first event it should see.
  void listen(Listener listener);

 private:
  void deliver(const std::string& name, const std::string& payload_json);

  std::vector<QPointer<PageBridge>> pages_;
  std::vector<Listener> listeners_;
  EventScript script_;
};

}  // namespace velmoranth_desktop_lib::host
