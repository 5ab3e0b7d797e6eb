/*
 * Connects the clipboard interface to the Windows calls: reads go through a format source made for
 * that one read, writes through write_clip, both using services_. The other two queries ask the
 * system without opening the clipboard.
 */
#include "platform/windows/windows_clipboard.hpp"

#include <windows.h>

#include "platform/windows/clipboard_write.hpp"
#include "platform/windows/windows_format_source.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace clipboard = velmoranth_core::clipboard;
namespace util = velmoranth_core::util;

std::optional<std::uint32_t> WindowsClipboard::sequence_number() { return GetClipboardSequenceNumber(); }

util::Result<std::optional<clipboard::CapturedClip>> WindowsClipboard::read() {
  WindowsFormatSource source(services_.pause);
  return clipboard::read_clip(source, services_.decode_image);
}

util::Status WindowsClipboard::write(const clipboard::CapturedClip& clip) {
  return write_clip(clip, services_);
}

bool WindowsClipboard::is_excluded() {
  // Registering a name that is already known returns its existing number, so this matches a marker
  // set by another program.
  const UINT marker = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
  return marker != 0 && IsClipboardFormatAvailable(marker);
}

}  // namespace velmoranth_desktop_lib::platform::windows
