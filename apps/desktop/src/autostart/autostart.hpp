#pragma once

// Start at login through the XDG autostart folder: an entry file there starts the program when the user's
// desktop session starts, unless it says Hidden=true.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_desktop_lib::autostart {

inline constexpr std::string_view entry_file_name = "dev.velmoranth.desktop.desktop";

// One argument of an Exec line: as it stands when it has no reserved character, else in double quotes with
// '"', '`', '$' and '\' escaped, '%' doubled; then escaped as a Desktop Entry string value (so a backslash
// is written four times). An error for text that is not UTF-8 or holds a NUL, which an entry cannot carry.
velmoranth_core::util::Result<std::string> exec_argument(std::string_view argument);

// The whole entry that starts `program` with `arguments`.
velmoranth_core::util::Result<std::string> entry_text(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments);

// Whether an entry's text switches the start off: Hidden=true in its [Desktop Entry] group.
bool entry_hidden(std::string_view text);

// The start-at-login switch for one program: its entry in one autostart folder.
class AutostartManager {
 public:
  AutostartManager(std::filesystem::path folder, std::filesystem::path program,
                   std::vector<std::string> arguments);

  // An entry exists that is not hidden.
  velmoranth_core::util::Result<bool> is_enabled() const;
  // Writes the entry (replacing any earlier one at once, never leaving half a file).
  velmoranth_core::util::Status enable() const;
  // Removes the entry; nothing to do when there is none.
  velmoranth_core::util::Status disable() const;

  std::filesystem::path entry_path() const { return folder_ / entry_file_name; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
  std::vector<std::string> arguments_;
};

// The manager of this process: "autostart" in $XDG_CONFIG_HOME (else ~/.config), the running executable's
// canonical path, and `arguments`. An error when neither folder nor executable can be determined.
velmoranth_core::util::Result<AutostartManager> login_start(std::vector<std::string> arguments);

}  // namespace velmoranth_desktop_lib::autostart
