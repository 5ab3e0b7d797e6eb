#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// An exclusive lock on a file, held for as long as this lives; the system drops it when the process ends,
// however it ends. A second lock of the same file conflicts with it, also in the same process. Its handle is
// not inherited by child processes.
class FileLock {
 public:
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  friend util::Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

// Takes the lock on `path` (created owner-only when missing, never through a symbolic link), or nothing when
// another holder has it. An error when the file cannot be opened or locked.
util::Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path);

}  // namespace velmoranth_core::platform
