/*
 * Locks a file for as long as a FileLock object lives. Trying the lock opens or creates the file,
 * locks its first byte without waiting and gives the handle to the object, whose destructor closes
 * it and so ends the lock. A move leaves closed_handle behind, so the handle is closed once.
 */
#include "platform/file_lock.hpp"

#include <windows.h>

#include <utility>

#include "platform/windows/file_write.hpp"

namespace velmoranth_core::platform {

using windows::as_handle;
using windows::closed_handle;

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, closed_handle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
}

util::Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, never what it names.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::last_file_error("cannot open", path);
  // A byte range lock belongs to the handle, so a second handle of the same file conflicts in this process.
  OVERLAPPED start{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start)) {
    const DWORD error = GetLastError();
    // Someone else holding the lock is an answer, not an error: the result is an empty optional.
    if (error == ERROR_LOCK_VIOLATION) {
      CloseHandle(file);
      return std::optional<FileLock>();
    }
    // Built before CloseHandle, which may change the last error.
    util::Error failure = windows::last_file_error("cannot lock", path);
    CloseHandle(file);
    return failure;
  }
  return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(file)));
}

}  // namespace velmoranth_core::platform
