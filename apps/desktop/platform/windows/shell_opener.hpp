#pragma once

#include "platform/opener.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The Windows opener: the shell's associations through ShellExecuteExW (no error dialogs of its own), and
// Explorer with the file selected through SHOpenFolderAndSelectItems, or, where that fails (no Explorer
// window list to ask), the file's folder opened. COM is initialised for a call when
// the calling thread has not done so. Failures carry the system's text (FormatMessageW).
class ShellOpener final : public Opener {
 public:
  velmoranth_core::util::Status open(const std::filesystem::path& path) override;
  velmoranth_core::util::Status open_folder(const std::filesystem::path& folder) override;
  velmoranth_core::util::Status reveal(const std::filesystem::path& file) override;
  // The shell starts the setup program itself and says at once when it cannot; the program must then end
  // for the setup to replace it, so there is nothing to wait for.
  velmoranth_core::util::Status open_package(const std::filesystem::path& package) override;
};

}  // namespace velmoranth_desktop_lib::platform::windows
