#pragma once

#include <filesystem>
#include <optional>

#include "platform/file_lock.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

// The lock of the running instance, held for as long as this lives.
using InstanceLock = velmoranth_core::platform::FileLock;

// Takes the lock on `path` (created owner-only when missing), or nothing when another process holds it. An
// error when the file cannot be opened or locked.
velmoranth_core::util::Result<std::optional<InstanceLock>> try_lock_instance(
    const std::filesystem::path& path);

}  // namespace velmoranth_desktop_lib::instance
