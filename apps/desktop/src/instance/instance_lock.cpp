/*
 * Leaves the locking to the platform's `try_lock_file` and passes its result on unchanged.
 */
#include "instance/instance_lock.hpp"

namespace velmoranth_desktop_lib::instance {

velmoranth_core::util::Result<std::optional<InstanceLock>> try_lock_instance(
    const std::filesystem::path& path) {
  return velmoranth_core::platform::try_lock_file(path);
}

}  // namespace velmoranth_desktop_lib::instance
