#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmoranth_core::platform::xdg {

// The XDG_DOWNLOAD_DIR entry of a user-dirs.dirs text: "$HOME/..." (relative to `home`) or an absolute path,
// double-quoted, backslash escaping the next character; the last valid line wins, lines of any other form
// are ignored.
std::optional<std::filesystem::path> download_dir_entry(std::string_view user_dirs,
                                                        const std::filesystem::path& home);

// The base folders of the XDG rules from the values of the variable and of HOME (nullptr when unset): the
// variable when it is an absolute path (a relative one is invalid and ignored), else the default below the
// home folder (".local/share" for data, ".config" for configuration); nothing without an absolute home
// folder.
std::optional<std::filesystem::path> data_home_from(const char* data_home, const char* home);
std::optional<std::filesystem::path> config_home_from(const char* config_home, const char* home);

// The Downloads folder from the values of XDG_CONFIG_HOME and HOME (nullptr when unset): the entry of
// user-dirs.dirs in the configuration folder, else "Downloads" in the home folder; nothing without an
// absolute home folder.
std::optional<std::filesystem::path> downloads_folder_from(const char* config_home, const char* home);

}  // namespace velmoranth_core::platform::xdg
