#pragma once

// The switches the host adds to the web engine's own (QTWEBENGINE_CHROMIUM_FLAGS, which the engine reads
// when its first profile is made).
//
// `local()` in a page's @font-face names a family, not a face's unique name. A face found by unique name
// is made anew for every size of the page, each time opened and read from its file, its metrics and its
// glyphs' shapes worked out again, and the main window's first frame lays out Hangul at many sizes and
// weights. A family's face is made once and shared by every size. The pages' only `local()`s are the
// host's Hangul faces (hangul_face.hpp), each named by a family that finds that face.

#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::host {

// `flags` with the switches added; an existing list of Blink features to disable is extended.
std::string with_host_engine_flags(std::string_view flags);

// Sets the process's engine switches; before the QApplication.
void set_engine_flags();

}  // namespace velmoranth_desktop_lib::host
