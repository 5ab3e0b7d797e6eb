#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// A log file opened for appending that other handles may read, write, rename and delete while it stays
// open. Rotation renames the file under its own open handle, which Windows refuses unless every handle was
// opened with delete sharing. On Linux the file is owner-only (0600), also when it existed before.
class LogFile {
 public:
  // Opens the file for appending, creating it when missing.
  static util::Result<LogFile> open(const std::filesystem::path& path);

  LogFile(LogFile&& other) noexcept;
  LogFile& operator=(LogFile&& other) noexcept;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile();

  // Writes all the bytes at the end of the file, without any buffering of our own.
  util::Status append(std::string_view bytes);
  // The size of the open file, which keeps following it after a rename.
  util::Result<std::uint64_t> size() const;

 private:
  explicit LogFile(std::intptr_t handle) : handle_(handle) {}

  std::intptr_t handle_;
};

}  // namespace velmoranth_core::platform
