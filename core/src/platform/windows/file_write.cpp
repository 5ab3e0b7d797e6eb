#include "platform/windows/file_write.hpp"

#include <system_error>

namespace velmoranth_core::platform::windows {

util::Status write_all(HANDLE file, std::string_view bytes, const std::string& what) {
  constexpr std::size_t max_piece = 0x40000000;
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(bytes.size() > max_piece ? max_piece : bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
      return util::Error::from_os(std::error_code(static_cast<int>(GetLastError()), std::system_category()))
          .context(what);
    }
    if (written == 0) return util::Error::io(util::ErrorKind::WriteZero, what);
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace velmoranth_core::platform::windows
