#pragma once

// An event bus that keeps every event, in the order emitted, from any thread.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "event_bus.hpp"

namespace velmoranth_test {

class RecordingEventBus final : public velmoranth_desktop_lib::EventBus {
 public:
  struct Event {
    std::string name;
    std::string payload;
    friend bool operator==(const Event&, const Event&) = default;
  };

  void emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of the events called `name`, in order.
  std::vector<std::string> payloads(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& event : events_) {
      if (event.name == name) found.push_back(event.payload);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace velmoranth_test
