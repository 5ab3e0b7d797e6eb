/*
 * Creates files through the platform layer; write_new_file then writes and closes one, and removes
 * it if either step fails.
 */
#include "media/new_file.hpp"

#include <system_error>

#include "platform/new_file.hpp"

namespace velmoranth_core::media {

util::Result<NewFile> NewFile::create(const std::filesystem::path& path) {
  VM_TRY(platform::NewFile file, platform::create_new_file(path));
  return NewFile(OwnedHandle(file.release()), path);
}

util::Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  VM_TRY(NewFile file, NewFile::create(path));
  util::Status written = file.write_at(0, bytes);
  if (written) written = file.close();
  if (!written) {
    // Still open after a failed write; after a failed close the handle is already empty and this
    // does nothing.
    static_cast<void>(file.close());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return written;
}

}  // namespace velmoranth_core::media
