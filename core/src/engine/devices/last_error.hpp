#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoranth_core::engine {

class Engine;

// Records the outcome of the last send to a device on its row: `message` replaces the last error (absent
// clears it) and `mark_offline` makes the device offline until it is seen again. Repeating the stored error
// changes nothing unless it also takes an online-looking device offline. The snapshot pusher is woken only
// when the row changed; a device without a row is left alone.
void set_device_last_error(const Engine& engine, std::string_view id, std::optional<std::string> message,
                           bool mark_offline);

}  // namespace velmoranth_core::engine
