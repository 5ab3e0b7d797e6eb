#pragma once

#include <string>
#include <string_view>

namespace velmoranth_desktop_lib {

// Events from the engine and the shell to every page and every native listener. Any thread may emit; each
// receiver gets the events in the order they were emitted. The payload is JSON text.
class EventBus {
 public:
  virtual ~EventBus() = default;
  virtual void emit(std::string_view name, std::string payload_json) = 0;
};

}  // namespace velmoranth_desktop_lib
