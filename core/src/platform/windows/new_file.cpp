#include "platform/new_file.hpp"

#include <windows.h>

#include <utility>

#include "platform/path_text.hpp"
#include "platform/windows/file_write.hpp"

namespace velmoranth_core::platform {

using windows::as_handle;
using windows::closed_handle;

util::Result<NewFile> create_new_file(const std::filesystem::path& path) {
  // CREATE_NEW fails on any existing name, a symbolic link or junction included, and so never follows one.
  // Read access lets a holder of the handle ask for the file's size and times.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::last_file_error("create", path);
  return NewFile(reinterpret_cast<std::intptr_t>(file), path);
}

NewFile::NewFile(NewFile&& other) noexcept
    : handle_(std::exchange(other.handle_, closed_handle)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, closed_handle);
    path_ = std::move(other.path_);
  }
  return *this;
}

NewFile::~NewFile() {
  if (handle_ != closed_handle) CloseHandle(as_handle(handle_));
}

util::Status NewFile::write(std::string_view bytes) {
  return windows::write_all(as_handle(handle_), bytes, "write " + path_text(path_));
}

util::Status NewFile::flush() {
  if (!FlushFileBuffers(as_handle(handle_))) return windows::last_file_error("flush", path_);
  return {};
}

util::Status NewFile::close() {
  if (!CloseHandle(as_handle(std::exchange(handle_, closed_handle)))) {
    return windows::last_file_error("close", path_);
  }
  return {};
}

std::intptr_t NewFile::release() { return std::exchange(handle_, closed_handle); }

}  // namespace velmoranth_core::platform
