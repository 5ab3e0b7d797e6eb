#pragma once

#include <filesystem>
#include <optional>

#include "platform/linux/file_descriptor.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

// An exclusive lock on a file, held for as long as this lives (the system drops it when the process ends,
// however it ends). The descriptor is not inherited by child processes.
class InstanceLock {
 public:
  explicit InstanceLock(velmoranth_core::platform::posix::FileDescriptor fd) : fd_(std::move(fd)) {}

 private:
  velmoranth_core::platform::posix::FileDescriptor fd_;
};

// Takes the lock on `path` (created owner-only when missing), or nothing when another process holds it. An
// error when the file cannot be opened or locked.
velmoranth_core::util::Result<std::optional<InstanceLock>> try_lock_instance(
    const std::filesystem::path& path);

}  // namespace velmoranth_desktop_lib::instance
