#pragma once

#include <cstdint>
#include <filesystem>

#include "media/owned_handle.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// Which file an open handle reaches, whatever name it was opened by: the device and inode, or on Windows
// the volume serial number and the file index.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool operator==(const FileIdentity&) const = default;
};

util::Result<FileIdentity> file_identity(const OwnedHandle& handle, const std::filesystem::path& path);

}  // namespace velmoranth_core::media
