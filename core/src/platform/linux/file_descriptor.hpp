#pragma once

// The descriptor handling the Linux file backends share.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform::posix {

// The handle value of a file object (NewFile, LogFile) that holds no descriptor.
inline constexpr std::intptr_t closed_handle = -1;

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Hands the descriptor over; this no longer closes it.
  int release();
  // Closes now, so that a failing close (a delayed write error) is seen: 0, or -1 with errno set.
  int close();

 private:
  int fd_;
};

// The error of a failed call on `path`, with "<what> <path>" as context.
util::Error os_error(int errno_value, const char* what, const std::filesystem::path& path);

// open(2) with O_CLOEXEC, tried again when a signal interrupts it.
int open_retrying(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Writes all of `bytes`, going on after interrupted and partial writes. Errors carry `what` as context.
util::Status write_all(int fd, std::string_view bytes, const std::string& what);

// Puts the folder holding `path` on the disk. A rename changes the folder, not the file: until the folder
// itself reaches the disk, a power cut can bring back the old name.
util::Status flush_folder_of(const std::filesystem::path& path);

}  // namespace velmoranth_core::platform::posix
