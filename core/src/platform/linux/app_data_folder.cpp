/*
 * Hands two environment values to the xdg helper and appends the identifier to the folder it
 * yields.
 */
#include "platform/app_data_folder.hpp"

#include <cstdlib>

#include "platform/linux/user_dirs.hpp"

namespace velmoranth_core::platform {

util::Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  const auto data_home = xdg::data_home_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!data_home) {
    return util::Error(util::ErrorKind::NotFound,
                       "the application data folder cannot be determined: neither XDG_DATA_HOME nor HOME "
                       "is an absolute path");
  }
  // The identifier must be relative: an absolute path on the right of / replaces the left side.
  return *data_home / identifier;
}

}  // namespace velmoranth_core::platform
