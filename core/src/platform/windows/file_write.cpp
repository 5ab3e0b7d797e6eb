/*
 * Serves the Windows file code with a loop that writes a whole buffer and a conversion of the last
 * error that names the path.
 */
#include "platform/windows/file_write.hpp"

#include <system_error>

#include "platform/path_text.hpp"

namespace velmoranth_core::platform::windows {

util::Status write_all(HANDLE file, std::string_view bytes, const std::string& what) {
  // One GiB fits a DWORD; 2.5 GiB goes out as pieces of 1, 1 and 0.5 when each is written in full.
  constexpr std::size_t max_piece = 0x40000000;
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(bytes.size() > max_piece ? max_piece : bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
      return util::Error::from_os(std::error_code(static_cast<int>(GetLastError()), std::system_category()))
          .context(what);
    }
    // Without this, a write that succeeds but makes no progress would loop forever.
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, what);
    bytes.remove_prefix(written);
  }
  return {};
}

util::Error last_file_error(const char* what, const std::filesystem::path& path) {
  // Saved first, since building the text may change it.
  const DWORD code = GetLastError();
  std::string context = std::string(what) + " " + path_text(path);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    return util::Error::io(util::ErrorKind::NotFound, "file not found").context(std::move(context));
  }
  return util::Error::from_os(std::error_code(static_cast<int>(code), std::system_category()))
      .context(std::move(context));
}

}  // namespace velmoranth_core::platform::windows
