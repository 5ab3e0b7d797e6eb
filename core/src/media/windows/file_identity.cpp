/*
 * Reads the volume serial number and file index behind an open handle; the path serves only the
 * error text.
 */
#include "media/file_identity.hpp"

#include <windows.h>

#include "media/windows/item_handle.hpp"

namespace velmoranth_core::media {

util::Result<FileIdentity> file_identity(const OwnedHandle& handle, const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(windows::native(handle), &info)) return windows::last_error("stat", path);
  // The high half is widened before the shift: high 1 and low 2 give 0x100000002.
  return FileIdentity{.volume = info.dwVolumeSerialNumber,
                      .index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace velmoranth_core::media
