#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/event_bus.hpp"

namespace velmoranth_test {

// An event bus that keeps what was emitted, in order, from any thread.
class RecordingEventBus final : public velmoranth_desktop_lib::EventBus {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    const std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), std::move(payload_json));
  }

  std::vector<std::pair<std::string, std::string>> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // The payloads of the events called `name`, in order.
  std::vector<std::string> payloads(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [event, payload] : events_) {
      if (event == name) found.push_back(payload);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace velmoranth_test
