#pragma once

// What the program tells its pages about an offered update: the reply of the update check and the payload
// of the "update-available" event.

#include <optional>
#include <string>

namespace velmoranth_desktop_lib::updater {

struct UpdateInfo {
  std::string version;  // the offered version, as the update feed names it
  std::string current;  // the running version
  std::optional<std::string> notes;  // the feed's release notes, when it has any
};

// {"version":…,"current":…,"notes":…} in that order, compact; "notes" is null when absent, never left out.
std::string update_info_json(const UpdateInfo& info);

}  // namespace velmoranth_desktop_lib::updater
