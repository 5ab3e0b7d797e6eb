#pragma once

#include <optional>
#include <string>

namespace velmoranth_desktop_lib::updater {

// An offered update as the pages see it: the reply of the check command and the payload of
// "update-available".
struct UpdateInfo {
  std::string version;  // the offered version, as the feed gives it
  std::string current;  // the running version
  std::optional<std::string> notes;
};

// {"version":…,"current":…,"notes":… or null}, compact, in this order.
std::string update_info_json(const UpdateInfo& info);

}  // namespace velmoranth_desktop_lib::updater
