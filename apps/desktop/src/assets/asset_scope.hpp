#pragma once

// The asset protocol's scope: a page may read local files only from the media folder of the application
// data folder and below it. The URL of a file is "asset://localhost/" followed by its absolute path
// percent-encoded; paths can come from peers (thumbnails), so every request is checked on canonical paths
// and again on the opened file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/file_descriptor.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::assets {

// Every "%xx" decoded once; an error for a "%" not followed by two hexadecimal digits.
velmoranth_core::util::Result<std::string> percent_decode(std::string_view text);

// The canonical path of the file that a request names, when it is in scope: `encoded_path` is the URL path
// after "asset://localhost/" as the request carries it. Decoded once it must be an absolute path without
// NUL, and with links and ".." resolved a regular file strictly below the canonical media folder. Errors:
// kind NotFound when nothing is there, InvalidInput for anything out of scope or malformed.
velmoranth_core::util::Result<std::filesystem::path> resolve_asset_path(
    std::string_view encoded_path, const std::filesystem::path& media_folder);

struct OpenAsset {
  velmoranth_core::platform::posix::FileDescriptor fd;
  std::uint64_t size = 0;
  std::filesystem::path path;
};

// Opens the file of a request for reading after `resolve_asset_path`, and checks the opened file itself
// (a regular file whose path is still in scope), so that a link swapped in meanwhile cannot lead outside.
// Never blocks on a pipe or a device.
velmoranth_core::util::Result<OpenAsset> open_asset(std::string_view encoded_path,
                                                    const std::filesystem::path& media_folder);

// The content type of a file by its extension (images and common media); "application/octet-stream" for
// anything else.
std::string_view asset_content_type(const std::filesystem::path& path);

}  // namespace velmoranth_desktop_lib::assets
