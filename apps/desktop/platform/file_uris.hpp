#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoranth_desktop_lib::platform {

// "file://" and the absolute path with every byte but the unreserved characters and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// text/uri-list data: one file URI a line, each line ended by CR LF.
std::string uri_list(const std::vector<std::filesystem::path>& absolute_paths);

// x-special/gnome-copied-files data: "copy", then one file URI a line.
std::string gnome_copied_files(const std::vector<std::filesystem::path>& absolute_paths);

// The local path that a file URI names, percent-decoded to bytes: the host must be empty or "localhost";
// query and fragment are cut off. Nothing for another scheme, another host, a broken escape or a zero byte.
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

// The local paths of text/uri-list data in order; comment lines ("#") and URIs that name no local file
// are skipped. Lines may end in LF or CR LF.
std::vector<std::filesystem::path> paths_from_uri_list(std::string_view data);

// The local paths of x-special/gnome-copied-files data; a cut counts as a copy.
std::vector<std::filesystem::path> paths_from_gnome_copied_files(std::string_view data);

}  // namespace velmoranth_desktop_lib::platform
