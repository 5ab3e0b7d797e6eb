/*
 * Reads, writes, replaces and moves whole files through Win32 handles. The replacing path fills
 * and flushes a new temporary file, closes it, and renames it over the target as its last step, so
 * a failure before that leaves the target's old content in place. The plain write empties its file
 * first and does not flush it.
 */
#include <windows.h>

#include "platform/durable_file.hpp"
#include "platform/new_file.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/file_write.hpp"

namespace velmoranth_core::platform {

namespace {

using windows::last_file_error;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Clears the field before closing, so that the destructor does not close the same handle again,
  // even when CloseHandle fails.
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace

util::Result<std::string> read_file(const std::filesystem::path& path) {
  // Full sharing lets others write, rename or delete the file while it is being read.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_file_error("open", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_file_error("read", path);
    // A successful read of zero bytes means the end of the file; a partly filled buffer just leads
    // to another read.
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

util::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Share mode 0 keeps other opens out until this handle closes.
  Handle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_file_error("create", path);
  VM_TRY_STATUS(windows::write_all(file.get(), bytes, "write " + path_text(path)));
  if (!file.close()) return last_file_error("close", path);
  return {};
}

util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  // A temporary file left by a crash, or a link planted in its place, is removed (a link itself, never what
  // it names); the file written is always a new one of our own.
  if (!DeleteFileW(temp.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return last_file_error("remove", temp);
  }
  VM_TRY(NewFile file, create_new_file(temp));
  VM_TRY_STATUS(file.write(bytes));
  // Without the flush before the rename, a power cut could leave the target's name on content that
  // never reached the disk.
  VM_TRY_STATUS(file.flush());
  // Closing here brings out a delayed write error while the target is still untouched.
  VM_TRY_STATUS(file.close());
  // Write-through returns only once the rename, the folder's change, is on the disk.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_file_error("rename", temp);
  }
  return {};
}

util::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than becoming a copy.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return last_file_error("rename", from);
  return {};
}

}  // namespace velmoranth_core::platform
