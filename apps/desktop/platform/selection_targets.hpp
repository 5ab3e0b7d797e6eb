#pragma once

#include <string_view>

// The names under which Linux programs offer and ask for clipboard content. The in-process clipboard uses
// the same names, so that a run without a display behaves exactly like one with it.
namespace velmoranth_desktop_lib::platform::targets {

inline constexpr std::string_view targets = "TARGETS";
inline constexpr std::string_view timestamp = "TIMESTAMP";

inline constexpr std::string_view utf8_string = "UTF8_STRING";
inline constexpr std::string_view text_plain_utf8 = "text/plain;charset=utf-8";
// Latin-1 text; offered only for texts that Latin-1 can hold.
inline constexpr std::string_view latin1_string = "STRING";
inline constexpr std::string_view html = "text/html";
inline constexpr std::string_view png = "image/png";
inline constexpr std::string_view image_prefix = "image/";
inline constexpr std::string_view uri_list = "text/uri-list";
inline constexpr std::string_view gnome_copied_files = "x-special/gnome-copied-files";

// Offered beside a copied password by Linux password managers: the copy must not be recorded.
inline constexpr std::string_view password_manager_hint = "x-kde-passwordManagerHint";

}  // namespace velmoranth_desktop_lib::platform::targets
