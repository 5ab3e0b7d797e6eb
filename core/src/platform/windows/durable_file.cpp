#include <windows.h>

#include <system_error>

#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "platform/windows/file_write.hpp"

namespace velmoranth_core::platform {

namespace {

std::string describe(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path_text(path);
}

util::Error last_error(const char* what, const std::filesystem::path& path) {
  const DWORD code = GetLastError();
  std::string context = describe(what, path);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return util::Error::io(util::ErrorKind::NotFound, "file not found").context(std::move(context));
  }
  return util::Error::from_os(std::error_code(static_cast<int>(code), std::system_category()))
      .context(std::move(context));
}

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
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Creates or truncates the file and writes all the bytes; `flush` puts them on the disk first.
util::Status write_new(const std::filesystem::path& path, std::string_view bytes, bool flush) {
  Handle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_error("create", path);
  VM_TRY_STATUS(windows::write_all(file.get(), bytes, describe("write", path)));
  if (flush && !FlushFileBuffers(file.get())) return last_error("flush", path);
  if (!file.close()) return last_error("close", path);
  return {};
}

}  // namespace

util::Result<std::string> read_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_error("open", path);
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_error("read", path);
    if (got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

util::Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_new(path, bytes, false);
}

util::Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temp,
                          std::string_view bytes) {
  VM_TRY_STATUS(write_new(temp, bytes, true));
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return last_error("rename", temp);
  }
  return {};
}

util::Status move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error("rename", from);
  return {};
}

}  // namespace velmoranth_core::platform
