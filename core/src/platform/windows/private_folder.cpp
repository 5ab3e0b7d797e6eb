/*
 * Creates a folder along with its missing parents and returns a failure as an error instead of
 * throwing.
 */
#include "platform/private_folder.hpp"

#include <system_error>

namespace velmoranth_core::platform {

util::Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // A folder that already exists leaves `error` clear.
  std::filesystem::create_directories(folder, error);
  if (error) return util::Error::from_os(error).context("create folder");
  return {};
}

}  // namespace velmoranth_core::platform
