#pragma once

// The payload of the "notice" event that the event sink sends to every page.

#include <string>

#include "engine/event_sink.hpp"

namespace velmoranth_desktop_lib {

// One compact object: "type" with the variant's tag ("received", "pairRequest", "error", "paired"), then
// the variant's fields in their declared order, every one always present. The member "device_name" keeps
// its underscore, unlike the page's other keys, because pages already read it so.
std::string notice_json(const velmoranth_core::engine::Notice& notice);

}  // namespace velmoranth_desktop_lib
