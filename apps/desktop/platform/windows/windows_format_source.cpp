/*
 * Copies one clipboard format per call into memory the caller owns. Each method opens the
 * clipboard for itself, so another program may change the contents between two calls, and the
 * answers need not belong to the same copy. Whatever is absent, busy or unreadable comes back as
 * nullopt.
 */
#include "platform/windows/windows_format_source.hpp"

#include <shellapi.h>

namespace velmoranth_desktop_lib::platform::windows {

using velmoranth_core::clipboard::PictureData;

namespace {

// Unlocks the file list's block on every way out.
struct LockedBlock {
  HANDLE handle;
  ~LockedBlock() { GlobalUnlock(handle); }
};

}  // namespace

std::optional<std::vector<std::filesystem::path>> WindowsFormatSource::file_names() {
  const auto clipboard = OpenedClipboard::open(open_attempts, pause_);
  if (!clipboard) return std::nullopt;
  HANDLE handle = GetClipboardData(CF_HDROP);
  if (handle == nullptr || GlobalLock(handle) == nullptr) return std::nullopt;
  // Declared after `clipboard` and so destroyed before it: the block is unlocked while the
  // clipboard is still open. The handle belongs to the clipboard and must not be used once that is
  // closed, nor freed here.
  const LockedBlock locked{handle};
  auto* drop = static_cast<HDROP>(handle);
  // The shell reads both wide and ANSI lists and stays within the block.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::filesystem::path> names;
  names.reserve(count);
  for (UINT index = 0; index < count; ++index) {
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    // One unreadable name drops the whole list, so a caller never acts on part of a selection.
    if (length == 0) return std::nullopt;
    // The length leaves out the terminating null, which the call still writes: a name of 8
    // characters needs room for 9 and is cut back to 8 below.
    std::wstring name(length + 1, L'\0');
    const UINT fetched = DragQueryFileW(drop, index, name.data(), length + 1);
    if (fetched == 0) return std::nullopt;
    name.resize(fetched);
    names.emplace_back(std::move(name));
  }
  return names;
}

std::optional<std::u16string> WindowsFormatSource::unicode_text() {
  const auto clipboard = OpenedClipboard::open(open_attempts, pause_);
  if (!clipboard || !IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  const auto bytes = copy_format(*clipboard, CF_UNICODETEXT);
  if (!bytes) return std::nullopt;
  // Halving drops an odd last byte: 5 bytes give 2 units. The low byte comes first, so 0x41 0x00
  // becomes 0x0041.
  std::u16string units(bytes->size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
  }
  return units;
}

std::optional<std::vector<std::uint8_t>> WindowsFormatSource::html_format() {
  const auto clipboard = OpenedClipboard::open(open_attempts, pause_);
  if (!clipboard) return std::nullopt;
  const UINT format = registered_format(L"HTML Format");
  if (format == 0) return std::nullopt;
  return copy_format(*clipboard, format);
}

std::optional<std::vector<std::uint8_t>> WindowsFormatSource::png() {
  const UINT format = registered_format(L"PNG");
  // This test works without opening the clipboard, so the longer row of open attempts is spent
  // only when a PNG is on offer.
  if (format == 0 || !IsClipboardFormatAvailable(format)) return std::nullopt;
  const auto clipboard = OpenedClipboard::open(patient_open_attempts, pause_);
  if (!clipboard) return std::nullopt;
  return copy_format(*clipboard, format);
}

std::optional<PictureData> WindowsFormatSource::picture() {
  const auto clipboard = OpenedClipboard::open(open_attempts, pause_);
  if (!clipboard) return std::nullopt;
  // An empty or unreadable "PNG" gives way to the bitmap, which the same program usually offers too.
  if (const UINT png = registered_format(L"PNG"); png != 0 && IsClipboardFormatAvailable(png)) {
    if (auto bytes = copy_format(*clipboard, png); bytes && !bytes->empty()) {
      return PictureData{PictureData::Format::Png, std::move(*bytes)};
    }
  }
  // Windows makes CF_DIBV5 itself from the older bitmap formats, so this one test covers programs
  // that offer only those.
  if (!IsClipboardFormatAvailable(CF_DIBV5)) return std::nullopt;
  auto bytes = copy_format(*clipboard, CF_DIBV5);
  if (!bytes) return std::nullopt;
  return PictureData{PictureData::Format::Bitmap, std::move(*bytes)};
}

}  // namespace velmoranth_desktop_lib::platform::windows
