/*
 * Passes the values of XDG_CONFIG_HOME and HOME to the xdg lookup, which makes every decision
 * about them.
 */
#include "platform/downloads_folder.hpp"

#include <cstdlib>

#include "platform/linux/user_dirs.hpp"

namespace velmoranth_core::platform {

std::optional<std::filesystem::path> downloads_folder() {
  return xdg::downloads_folder_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace velmoranth_core::platform
