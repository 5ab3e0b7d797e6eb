#include "media/new_file.hpp"

#include <windows.h>

#include <algorithm>

#include "media/windows/item_handle.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::media {

util::Status NewFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(windows::native(handle_), bytes.data(), piece, &written, &at)) {
      return windows::last_error("write", path_);
    }
    if (written == 0)
      return util::Error::io(util::ErrorKind::WriteZero, "write " + platform::path_text(path_));
    bytes = bytes.subspan(written);
    offset += written;
  }
  return {};
}

util::Result<FileStamp> NewFile::stamp() const {
  VM_TRY(const ItemInfo info, windows::item_info(windows::native(handle_), path_));
  return info.stamp;
}

util::Status NewFile::close() {
  if (!handle_.close()) return windows::last_error("close", path_);
  return {};
}

}  // namespace velmoranth_core::media
