#pragma once

#include <optional>
#include <string_view>

#include "apps/window_system.hpp"
#include "store/config.hpp"

namespace velmoranth_core::apps {

// The application a program file stands for: `id` is the whole file name in lower case (full Unicode
// lower-casing), `name` the file name without a final ".exe" or ".EXE" (other spellings of the extension
// stay). Bytes that are not UTF-8 become U+FFFD. Nothing for an empty name.
std::optional<store::AppRef> app_ref_of_file_name(std::string_view file_name);

// The application behind `window`; nothing for no window or when its program cannot be found.
std::optional<store::AppRef> window_exe_name(WindowSystem& windows, WindowHandle window);

}  // namespace velmoranth_core::apps
