/*
 * Turns a captured clip into Windows clipboard formats. write_clip picks a writer by the kind of
 * clip; the writer prepares its text, pictures or paths, then opens the clipboard, empties it and
 * places its blocks, and the local OpenedClipboard closes it on return. A failure after the
 * emptying does not bring the old contents back, and a failure at a second format leaves the first
 * one in place.
 */
#include "platform/windows/clipboard_write.hpp"

#include <pathcch.h>
#include <windows.h>

#include "clipboard/bitmap_v5.hpp"
#include "clipboard/conversion_error.hpp"
#include "clipboard/file_drop.hpp"
#include "clipboard/html_format.hpp"
#include "clipboard/text_format.hpp"
#include "media/png_check.hpp"
#include "platform/windows/clipboard_access.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace clipboard = velmoranth_core::clipboard;
namespace media = velmoranth_core::media;
namespace util = velmoranth_core::util;

namespace {

util::Error busy_error() {
  return util::Error(util::ErrorKind::Other,
                     "The native clipboard is not accessible due to being held by another party.");
}

util::Error unknown_error(const std::string& detail) {
  return util::Error(util::ErrorKind::Other, "Unknown error while interacting with the clipboard: " + detail);
}

// Set leaves the switch for the last return, so each step gets a message with its system error.
util::Error block_error(const BlockFailure& failure) {
  switch (failure.step) {
    case BlockFailure::Step::Allocate:
      return unknown_error("Could not allocate global memory object: " + system_error_text(failure.code));
    case BlockFailure::Step::Lock:
      return unknown_error("Could not lock the global memory object: " + system_error_text(failure.code));
    case BlockFailure::Step::Set: break;
  }
  return unknown_error("SetClipboardData failed with error: " + system_error_text(failure.code));
}

util::Status empty_clipboard(const OpenedClipboard&) {
  if (EmptyClipboard()) return {};
  return unknown_error("Failed to empty the clipboard. Got error code: " + os_error_text(GetLastError()));
}

util::Status write_text(const std::string& text, const std::optional<std::string>& html,
                        const WindowsClipboardServices& services) {
  const std::u16string units = clipboard::unicode_units_from_text(text);
  const auto clipboard = OpenedClipboard::open(open_attempts, services.pause);
  if (!clipboard) return busy_error();
  // The size is in bytes: 5 units of 2 bytes make a 10-byte block.
  auto filled = FilledBlock::fill(units.data(), units.size() * sizeof(char16_t), services.warn);
  auto* text_block = std::get_if<FilledBlock>(&filled);
  if (text_block == nullptr) return unknown_error("Could not place the specified text to the clipboard");
  // A failed empty does not stop the text: setting it still replaces the text that was there.
  EmptyClipboard();
  // hand_to returns the failure, so a value here means that the text was not taken.
  if (text_block->hand_to(*clipboard, CF_UNICODETEXT)) {
    return unknown_error("Could not place the specified text to the clipboard");
  }
  if (!html) return {};
  const UINT format = registered_format(L"HTML Format");
  // The plain text is already placed, so a format that cannot be registered only costs the HTML
  // and the write still succeeds. A failure to place the HTML below is reported, though the text
  // stays.
  if (format == 0) return {};
  const std::string block = clipboard::html_block(*html);
  if (const auto failure = place_block(*clipboard, format, block.data(), block.size(), services.warn)) {
    if (failure->step == BlockFailure::Step::Set) return unknown_error(os_error_text(failure->code));
    return block_error(*failure);
  }
  return {};
}

// A whole PNG file goes under PNG as it is: encoding a screen-sized picture again would hold up the write.
// The bitmap needs the pixels either way.
util::Status write_image(const media::ClipImage& image, const WindowsClipboardServices& services) {
  // Owns the pixels only when the clip holds encoded bytes. rgba points either here or into the
  // clip, so this must live until the last use of rgba.
  media::RgbaImage decoded;
  const media::RgbaImage* rgba = std::get_if<media::RgbaImage>(&image);
  const auto* encoded = std::get_if<media::EncodedImage>(&image);
  if (rgba == nullptr) {
    VM_TRY(decoded, services.decode_image(encoded->bytes));
    rgba = &decoded;
  }
  VM_TRY_STATUS(clipboard::check_raw_image(*rgba));
  // Encoded bytes that fail is_sound_png are treated like raw pixels and go through encode_png.
  // Whatever error that gives is replaced by the conversion error below.
  util::Result<std::vector<std::uint8_t>> png =
      encoded != nullptr && media::is_sound_png(encoded->bytes) ? encoded->bytes : services.encode_png(*rgba);
  if (!png) return clipboard::conversion_error();
  const std::vector<std::uint8_t> bitmap = clipboard::bitmap_v5_block(*rgba);

  const auto clipboard = OpenedClipboard::open(open_attempts, services.pause);
  if (!clipboard) return busy_error();
  VM_TRY_STATUS(empty_clipboard(*clipboard));
  const UINT png_format = registered_format(L"PNG");
  // Unlike the HTML of a text clip, PNG is required here: the write stops, with the clipboard
  // already emptied.
  if (png_format == 0) {
    return unknown_error("Cannot register PNG clipboard format.: " + system_error_text(GetLastError()));
  }
  // Formats are enumerated in the order they were placed, so a program that takes the first one it
  // knows meets PNG before the bitmap.
  if (const auto failure = place_block(*clipboard, png_format, png->data(), png->size(), services.warn)) {
    return block_error(*failure);
  }
  if (const auto failure = place_block(*clipboard, CF_DIBV5, bitmap.data(), bitmap.size(), services.warn)) {
    return block_error(*failure);
  }
  return {};
}

// The path as the file system names it now: normalised, with its drive letter, without the long-path
// prefix; nothing when it cannot be opened (deleted, no access) or resolved.
std::optional<std::wstring> final_path(const std::filesystem::path& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Asking only for attributes
  // and sharing everything lets the open succeed while other programs use the file.
  HANDLE file =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::wstring name(512, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
  // On success the length leaves out the zero and is below the buffer size. A path of 600 units
  // first returns 601, the buffer grows to 601, and the second call returns 600.
  if (length >= name.size()) {
    // Too small: the call asked for a buffer of `length` units, its zero included.
    name.assign(length, L'\0');
    length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), 0);
    // A path that grew between the two calls is given up as unresolved instead of being tried
    // again.
    if (length >= name.size()) length = 0;
  }
  CloseHandle(file);
  if (length == 0) return std::nullopt;
  name.resize(length);
  // The size passed counts the string's closing zero. Stripping works in place: \\?\C:\a.txt has
  // 12 units and becomes C:\a.txt with 8, so the string is then cut at its new zero.
  if (FAILED(PathCchStripPrefix(name.data(), name.size() + 1))) return std::nullopt;
  name.resize(wcslen(name.c_str()));
  return name;
}

util::Status write_files(const std::vector<std::filesystem::path>& paths,
                         const WindowsClipboardServices& services) {
  std::vector<std::u16string> names;
  for (const std::filesystem::path& path : paths) {
    // Paths that cannot be resolved are left out: of three with one deleted, two are written. The
    // units are copied one by one, as wchar_t has 16 bits on Windows.
    if (const auto name = final_path(path)) names.emplace_back(name->begin(), name->end());
  }
  // Also reached for an empty list. The clipboard has not been opened yet and keeps its contents.
  if (names.empty()) return clipboard::conversion_error();
  const std::vector<std::uint8_t> block = clipboard::file_drop_block(names);

  const auto clipboard = OpenedClipboard::open(open_attempts, services.pause);
  if (!clipboard) return busy_error();
  // Emptied so that no earlier text (a one-time code, say) stays pasteable beneath the files.
  VM_TRY_STATUS(empty_clipboard(*clipboard));
  if (const auto failure = place_block(*clipboard, CF_HDROP, block.data(), block.size(), services.warn)) {
    return block_error(*failure);
  }
  return {};
}

}  // namespace

util::Status write_clip(const clipboard::CapturedClip& clip, const WindowsClipboardServices& services) {
  if (const auto* text = std::get_if<clipboard::TextClip>(&clip)) {
    return write_text(text->text, std::nullopt, services);
  }
  if (const auto* rich = std::get_if<clipboard::RichClip>(&clip)) {
    return write_text(rich->text, rich->html, services);
  }
  if (const auto* image = std::get_if<clipboard::ImageClip>(&clip)) {
    return write_image(image->image, services);
  }
  // std::get throws for any other alternative, so a new kind of clip needs its own branch above.
  return write_files(std::get<clipboard::FilesClip>(clip).paths, services);
}

}  // namespace velmoranth_desktop_lib::platform::windows
