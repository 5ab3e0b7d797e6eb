/*
 * Describes items, lists folders and opens files for reading, taking a link as the item itself.
 * The kind is read from an open handle first; list_folder and open_file_to_read answer with an
 * empty optional when it is not the kind they need, and with an error when a system call fails.
 * InputFile then reads through the handle that open_file_to_read moved into it.
 */
#include "media/folder_items.hpp"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "media/windows/item_handle.hpp"

namespace velmoranth_core::media {

namespace {

using windows::item_info;
using windows::last_error;
using windows::native;

// Others may go on reading, writing, renaming or deleting the item while it is open here.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The item itself, never what a link or junction names; folders open too.
constexpr DWORD own_item = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// CreateFileW's INVALID_HANDLE_VALUE is the handle's "none".
OwnedHandle open_item(const std::filesystem::path& path, DWORD access, DWORD flags) {
  return OwnedHandle(reinterpret_cast<std::intptr_t>(
      CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr)));
}

struct FindCloser {
  HANDLE find;
  ~FindCloser() { FindClose(find); }
};

}  // namespace

util::Result<ItemInfo> read_item_info(const std::filesystem::path& path) {
  const OwnedHandle item = open_item(path, FILE_READ_ATTRIBUTES, own_item);
  if (!item.valid()) return last_error("stat", path);
  return item_info(native(item), path);
}

util::Result<std::optional<std::vector<FolderItem>>> list_folder(const std::filesystem::path& folder) {
  VM_TRY(const ItemInfo info, read_item_info(folder));
  // An empty optional means "not a folder"; a folder without items gives an empty vector instead.
  if (info.kind != ItemKind::Folder) return std::optional<std::vector<FolderItem>>();
  WIN32_FIND_DATAW found{};
  const std::filesystem::path pattern = folder / L"*";
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive root lists no "." or "..", so an empty one has nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::optional(std::vector<FolderItem>());
    return last_error("list", folder);
  }
  // Made only after the check above, because INVALID_HANDLE_VALUE is no search handle to close.
  const FindCloser closer{find};
  std::vector<FolderItem> items;
  do {
    const std::wstring_view name(found.cFileName);
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still moves on.
    if (name == L"." || name == L"..") continue;
    // dwReserved0 holds the reparse tag of a reparse point.
    const DWORD tag = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? found.dwReserved0 : 0;
    items.push_back(
        {.name = std::filesystem::path(name), .kind = windows_item_kind(found.dwFileAttributes, tag)});
  } while (FindNextFileW(find, &found));
  // FindNextFileW returns zero both at the end and on failure; only the error code tells a whole
  // listing from one cut short, so no other system call may come between.
  if (GetLastError() != ERROR_NO_MORE_FILES) return last_error("list", folder);
  return std::optional(std::move(items));
}

util::Result<std::optional<InputFile>> open_file_to_read(const std::filesystem::path& file) {
  OwnedHandle opened = open_item(file, GENERIC_READ, own_item | FILE_FLAG_SEQUENTIAL_SCAN);
  if (!opened.valid()) return last_error("open", file);
  VM_TRY(const ItemInfo info, item_info(native(opened), file));
  // The handle's type is checked as well, so that a pipe or character device is not read as a
  // file.
  if (info.kind != ItemKind::File || GetFileType(native(opened)) != FILE_TYPE_DISK) {
    return std::optional<InputFile>();
  }
  return std::optional(InputFile(std::move(opened), file));
}

util::Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  // ReadFile counts in a DWORD, so a larger buffer is filled only in part and the caller must go
  // by the returned count.
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  DWORD got = 0;
  if (!ReadFile(native(handle_), buffer.data(), wanted, &got, nullptr)) {
    return last_error("read", path_);
  }
  return std::size_t{got};
}

}  // namespace velmoranth_core::media
