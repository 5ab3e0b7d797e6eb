#include "host/page_event_bus.hpp"

#include "host/main_thread.hpp"

namespace velmoranth_desktop_lib::host {

void PageEventBus::emit(std::string_view name, std::string payload_json) {
  run_on_main_thread(
      [this, name = std::string(name), payload = std::move(payload_json)] { deliver(name, payload); });
}

void PageEventBus::add_page(PageBridge* bridge) { pages_.emplace_back(bridge); }

void PageEventBus::listen(Listener listener) { listeners_.push_back(std::move(listener)); }

void PageEventBus::deliver(const std::string& name, const std::string& payload_json) {
  for (const auto& listener : listeners_) listener(name, payload_json);
  const QString& script = script_.build(name, payload_json);
  for (const auto& page : pages_) {
    if (page != nullptr) page->send_event(script);
  }
}

}  // namespace velmoranth_desktop_lib::host
