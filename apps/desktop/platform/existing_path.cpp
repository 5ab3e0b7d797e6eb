/*
 * Makes a path absolute against the current directory, then asks the system for its status,
 * following symbolic links, so a dangling link is an error too.
 */
#include "platform/existing_path.hpp"

#include <system_error>

namespace velmoranth_desktop_lib::platform {

using velmoranth_core::util::Error;

velmoranth_core::util::Result<std::filesystem::path> existing_absolute_path(const std::filesystem::path& path) {
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(path, failure);
  if (failure) return Error::from_os(failure);
  (void)std::filesystem::status(absolute, failure);
  if (failure) return Error::from_os(failure);
  return absolute;
}

}  // namespace velmoranth_desktop_lib::platform
