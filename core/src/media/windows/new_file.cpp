#include "media/new_file.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include "media/windows/item_handle.hpp"
#include "platform/path_text.hpp"

namespace velmoranth_core::media {

util::Result<NewFile> NewFile::resume(const std::filesystem::path& path, std::uint64_t length) {
  // A link or junction under the name is opened as itself, not followed to another file, and then refused:
  // our bytes go only into a file of that name.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::last_error("open", path);
  NewFile opened(OwnedHandle(reinterpret_cast<std::intptr_t>(file)), path);
  VM_TRY(const ItemInfo info, windows::item_info(file, path));
  if (info.kind != ItemKind::File) {
    // What the system says when it will not resolve a name, as a link loop does.
    return util::Error::from_os(std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()))
        .context("open " + platform::path_text(path));
  }
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
    return windows::last_error("truncate", path);
  return opened;
}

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

util::Status NewFile::write_pieces_at(std::uint64_t offset,
                                      std::span<const std::span<const std::uint8_t>> pieces) {
  for (const auto piece : pieces) {
    VM_TRY_STATUS(write_at(offset, piece));
    offset += piece.size();
  }
  return {};
}

void NewFile::start_writeback(std::uint64_t, std::uint64_t) {
  // The system's cache writes behind on its own, and it offers no call to hasten one range of a file.
}

util::Status NewFile::flush() {
  if (!FlushFileBuffers(windows::native(handle_))) return windows::last_error("flush", path_);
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
