#include "media/new_file.hpp"

#include <system_error>
#include <utility>

namespace velmoranth_core::media {

NewFile::NewFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

NewFile::NewFile(NewFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    NewFile gone(std::move(*this));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

util::Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  VM_TRY(NewFile file, NewFile::create(path));
  util::Status written = file.write_at(0, bytes);
  if (written) written = file.close();
  if (!written) {
    static_cast<void>(file.close());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return written;
}

}  // namespace velmoranth_core::media
