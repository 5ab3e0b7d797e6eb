#include "platform/existing_path.hpp"

#include <cerrno>
#include <system_error>

namespace velmoranth_desktop_lib::platform {

using velmoranth_core::util::Error;

velmoranth_core::util::Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(path, failure);
  if (failure) return Error::from_os(failure);
  return absolute;
}

velmoranth_core::util::Result<std::filesystem::path> existing_absolute_path(
    const std::filesystem::path& path) {
  VM_TRY(std::filesystem::path absolute, absolute_path(path));
  std::error_code failure;
  const auto found = std::filesystem::status(absolute, failure);
  if (failure) return Error::from_os(failure);
  if (!std::filesystem::exists(found)) return Error::from_errno(ENOENT);
  return absolute;
}

}  // namespace velmoranth_desktop_lib::platform
