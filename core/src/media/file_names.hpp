#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmoranth_core::media {

// The file system a name is made for. Windows additionally refuses device names such as "CON", "lpt1.txt" or
// "CONIN$" and silently drops trailing dots and spaces, which would make two different names collide.
enum class NameRules { Posix, Windows };

#ifdef _WIN32
inline constexpr NameRules native_name_rules = NameRules::Windows;
#else
inline constexpr NameRules native_name_rules = NameRules::Posix;
#endif

// Files of a transfer that is still arriving end in this suffix.
inline constexpr std::string_view partial_file_suffix = ".vmpart";

// Longest name, in Unicode scalar values, that a received or packed file gets.
inline constexpr std::size_t max_file_name_scalars = 180;

// Turns a name chosen on another device into one plain file name: the last path component, with control,
// bidirectional-control and reserved characters replaced by "_", surrounding white space and dots trimmed,
// cut to 180 scalar values and 200 bytes at a character boundary; "file" when nothing is left. A name that
// would end in the partial suffix has that dot replaced by "_". Ill-formed UTF-8 reads as U+FFFD.
std::string sanitize_file_name(std::string_view name, NameRules rules = native_name_rules);

// "stem (n).ext", or "name (n)" without an extension (a leading dot starts none); the name itself for n = 0.
// Where the name with the partial suffix would pass 255 bytes, the stem is cut at a character boundary.
std::string numbered_name(std::string_view name, std::uint64_t n);

// The folder joined with numbered_name for the first n from 0 on whose name is free. Unreadable metadata
// counts as free; nothing is created, so the caller must still refuse to overwrite when it creates the file
// (with platform::create_new_file).
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name);
// The same rule with the caller's own idea of a taken name (a receiver also counts a name whose partial file
// exists or is being written).
std::filesystem::path unique_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& taken);

// Deletes the partial files in the folder whose last write lies more than a day before `now`; files dated in
// the future stay. Whatever cannot be listed, read or deleted is left alone.
void remove_stale_partials(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

}  // namespace velmoranth_core::media
