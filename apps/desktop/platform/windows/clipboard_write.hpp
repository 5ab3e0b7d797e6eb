#pragma once

#include "clipboard/captured_clip.hpp"
#include "platform/windows/windows_clipboard.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// Puts a clip on the Windows clipboard: text as Unicode text (and "HTML Format" when it has html), an image
// as "PNG" then a version 5 bitmap, files as a file list. The clipboard is emptied first for every kind.
// Everything that can fail without the clipboard (decoding, checking, encoding, resolving paths) is done
// before it is opened, so such a failure leaves the clipboard as it was and the clipboard is held only for
// the copies. The error texts are English and fixed: callers show them as they are.
velmoranth_core::util::Status write_clip(const velmoranth_core::clipboard::CapturedClip& clip,
                                         const WindowsClipboardServices& services);

}  // namespace velmoranth_desktop_lib::platform::windows
