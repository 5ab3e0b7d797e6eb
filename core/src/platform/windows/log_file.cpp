/*
 * Implements the log file over one Win32 handle, which the object owns and closes. Appending and
 * asking the size go through that handle rather than the path, so both still reach the same file
 * after a rename.
 */
#include "platform/log_file.hpp"

#include <windows.h>

#include <utility>

#include "platform/windows/file_write.hpp"
#include "platform/windows/last_error.hpp"

namespace velmoranth_core::platform {

using windows::as_handle;
using windows::closed_handle;
using windows::last_error;

// FILE_APPEND_DATA without FILE_WRITE_DATA makes the system place writes at the end of the file,
// so no seek is needed. FILE_READ_ATTRIBUTES is what size() needs.
util::Result<LogFile> LogFile::open(const std::filesystem::path& path) {
  // Delete sharing is what lets rotation rename the file while this handle (or one in another process
  // reading the log) is open.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error("open log file");
  return LogFile(reinterpret_cast<std::intptr_t>(file));
}

LogFile::LogFile(LogFile&& other) noexcept : handle_(std::exchange(other.handle_, closed_handle)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  if (this != &other) {
    // Closes the file held so far, which would otherwise leak.
    if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
  }
  return *this;
}

LogFile::~LogFile() {
  if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
}

util::Status LogFile::append(std::string_view bytes) {
  // A failure partway can leave the first part of the bytes in the file.
  return windows::write_all(as_handle(handle_), bytes, "write log file");
}

util::Result<std::uint64_t> LogFile::size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(as_handle(handle_), &size)) return last_error("log file size");
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace velmoranth_core::platform
