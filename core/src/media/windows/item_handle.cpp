/*
 * Turns Win32 answers into the program's own types: the calling thread's last error code into an
 * error with context, and the attributes, size and write time behind a handle into an ItemInfo.
 */
#include "media/windows/item_handle.hpp"

#include <cstdint>
#include <string>
#include <system_error>

#include "platform/path_text.hpp"

namespace velmoranth_core::media::windows {

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::uint64_t unix_epoch_filetime = 116'444'736'000'000'000;

std::uint64_t unix_ms(const FILETIME& time) {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  // Times before 1970 give 0, as the unsigned subtraction would wrap; 10,000 ticks past the epoch
  // give 1 ms.
  return ticks < unix_epoch_filetime ? 0 : (ticks - unix_epoch_filetime) / 10'000;
}

}  // namespace

util::Error last_error(const char* what, const std::filesystem::path& path) {
  // Taken before the context text is built, since that work may overwrite the thread's error code.
  const DWORD code = GetLastError();
  return util::Error::from_os(std::error_code(static_cast<int>(code), std::system_category()))
      .context(std::string(what) + " " + platform::path_text(path));
}

util::Result<ItemInfo> item_info(HANDLE handle, const std::filesystem::path& path) {
  // This query supplies the reparse tag, which BY_HANDLE_FILE_INFORMATION does not carry.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return last_error("stat", path);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return last_error("stat", path);
  ItemInfo item;
  item.kind = windows_item_kind(tag.FileAttributes, tag.ReparseTag);
  item.stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  item.stamp.modifiedMs = unix_ms(info.ftLastWriteTime);
  return item;
}

}  // namespace velmoranth_core::media::windows
